#include "cp1251.h"

#include <gtest/gtest.h>

TEST(Cp1251, EveryByteRoundTrips) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) all.append(char(b));
    const QString text = cp1251::decode(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(cp1251::encode(text), all);
}

TEST(Cp1251, KnownCharacters) {
    struct Case {
        unsigned char byte;
        char16_t uni;
    } cases[] = {{0x41, u'A'},   {0xC0, u'А'},   {0xFF, u'я'}, {0xA8, u'Ё'}, {0xB8, u'ё'},  {0x98, 0x0098},
                 {0x88, 0x20AC}, {0xB9, 0x2116}, {0xAF, u'Ї'}, {0xB3, u'і'}, {0x96, 0x2013}};
    for (const Case& c : cases) {
        EXPECT_EQ(int(cp1251::toUnicode(c.byte)), int(c.uni)) << int(c.byte);
        EXPECT_EQ(cp1251::fromUnicode(c.uni), int(c.byte)) << int(c.byte);
    }
}

TEST(Cp1251, UnmappableCharactersBecomeQuestionMarks) {
    EXPECT_EQ(cp1251::encode(u"a\u4e2db\u00e9"), QByteArray("a?b?"));
    EXPECT_EQ(cp1251::decode("\xcf\xf0\xe8\xe2\xe5\xf2"), QStringLiteral("Привет"));
}
