#include "textutil.h"

#include <gtest/gtest.h>

using textutil::tryParseInt;

TEST(IntText, ValidForms) {
    struct Case {
        const char16_t* text;
        int32_t value;
    } cases[] = {
        {u"0", 0},
        {u"42", 42},
        {u"  42", 42},
        {u"-42", -42},
        {u"+7", 7},
        {u"$FF", 255},
        {u"0xff", 255},
        {u"0XFF", 255},
        {u"xA", 10},
        {u"X1f", 31},
        {u"-$10", -16},
        {u"2147483647", 2147483647},
        {u"-2147483648", INT32_MIN},
        {u"$FFFFFFFF", -1},
        {u"$80000000", INT32_MIN},
        {u"0010", 10},
    };
    for (const Case& c : cases) {
        auto v = tryParseInt(QStringView(c.text));
        ASSERT_TRUE(v.has_value()) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(*v, c.value) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(IntText, InvalidForms) {
    for (const char16_t* text : {u"", u" ", u"-", u"$", u"0x", u"12 ", u"1 2", u"12a", u"2147483648", u"-2147483649",
                                 u"$100000000", u"\t5", u"1.5", u"٣"}) {
        EXPECT_FALSE(tryParseInt(QStringView(text)).has_value()) << QString::fromUtf16(text).toStdString();
    }
    EXPECT_FALSE(tryParseInt(QStringView(u"5\0", 2)).has_value());
    EXPECT_EQ(textutil::parseIntDef(u"x", 77), 77);
    EXPECT_THROW(textutil::parseInt(u"abc"), UserError);
    EXPECT_EQ(textutil::parseInt(u"-3"), -3);
}

TEST(TextUtil, TrimRemovesControlsAndSpacesOnly) {
    EXPECT_EQ(textutil::trimmed(u"\t\r\n  ab c \x01"), QStringLiteral("ab c"));
    EXPECT_EQ(textutil::trimmed(u"\u00a0x\u00a0"), QStringLiteral("\u00a0x\u00a0"));
    EXPECT_EQ(textutil::trimmed(u"   "), QString());
}

TEST(TextUtil, ChangeFileExt) {
    EXPECT_EQ(textutil::changeFileExt("/a/song.mp3", ".elyr"), QStringLiteral("/a/song.elyr"));
    EXPECT_EQ(textutil::changeFileExt("/a/song.x.pro+", ".lrc"), QStringLiteral("/a/song.x.lrc"));
    EXPECT_EQ(textutil::changeFileExt("/a.dir/song", ".lrc"), QStringLiteral("/a.dir/song.lrc"));
    EXPECT_EQ(textutil::changeFileExt("C:\\a.b\\song", ".lrc"), QStringLiteral("C:\\a.b\\song.lrc"));
}

TEST(TextUtil, FileExtensionIsTheNamesLastDotOnAsWritten) {
    const struct {
        const char* path;
        const char* ext;
    } cases[] = {{"/a/song.MP3", ".MP3"},
                 {"/a/song.x.pro+", ".pro+"},
                 {"/a.dir/song", ""},
                 {"song", ""},
                 {"/a/.elyr", ".elyr"},
                 {"/a/song.", "."},
                 {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(textutil::fileExtension(QString::fromUtf8(c.path)), QString::fromUtf8(c.ext)) << c.path;
}
