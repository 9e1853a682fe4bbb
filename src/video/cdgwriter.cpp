#include "cdgwriter.h"

#include "fileio.h"
#include "textutil.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <zip.h>

#include <algorithm>
#include <array>
#include <numeric>

namespace {

constexpr int kCols = CdgWriter::kWidth / CdgWriter::kTileW;   // 50
constexpr int kBandH = 2 * CdgWriter::kTileH;                  // a screen line is two tile rows high
constexpr int kSafeLeft = CdgWriter::kTileW, kSafeRight = CdgWriter::kWidth - CdgWriter::kTileW;  // 6..294
constexpr int kRows = 5;                                       // screen lines on a page
constexpr int kFirstTileRow = 2;                               // rows 2, 5, 8, 11, 14 (two tiles each)
constexpr int64_t kLongPause = 5000;                           // as in the preview: a new page

enum : uint8_t { kInstrMemoryPreset = 1, kInstrBorderPreset = 2, kInstrTile = 6, kInstrLoadLow = 30,
                 kInstrLoadHigh = 31, kInstrTileXor = 38 };

// Palette: 0 background, 1 text, 2 border, 5 and 6 the same sung (1 ^ 4, 2 ^ 4).
// Three slots hold a syllable waiting for its time: text 1 ^ m, border 2 ^ m.
constexpr uint8_t kSungXor = 4;
constexpr std::array<uint8_t, 3> kSlotXor = {8, 12, 10};

using Packet = std::array<uint8_t, CdgWriter::kPacketSize>;

Packet instruction(uint8_t instr, std::initializer_list<uint8_t> data) {
    Packet p{};
    p[0] = 0x09;
    p[1] = instr;
    int i = 4;
    for (uint8_t d : data) p[size_t(i++)] = d & 0x3F;
    return p;
}

// A band of pixel indices (0 background, 1 text, 2 border) 300 wide, two tile rows high.
struct Band {
    std::vector<uint8_t> px = std::vector<uint8_t>(size_t(CdgWriter::kWidth * kBandH), 0);
    uint8_t at(int x, int y) const { return px[size_t(y * CdgWriter::kWidth + x)]; }
    bool tileEmpty(int row, int col) const {
        for (int y = row * CdgWriter::kTileH; y < (row + 1) * CdgWriter::kTileH; ++y)
            for (int x = col * CdgWriter::kTileW; x < (col + 1) * CdgWriter::kTileW; ++x)
                if (at(x, y)) return false;
        return true;
    }
};

struct ScreenLine {
    std::vector<int> syllables;  // display syllables drawn on it
    QString text;
    Band band;
    std::vector<int> owner;      // per pixel column: the syllable (index into syllables) it belongs to, -1 none
    std::vector<std::pair<int, int>> span;  // per syllable: pixel columns [x0, x1)
    int64_t firstDue = 0, lastDue = 0;
    int row = 0;                 // 0..kRows-1
    bool newPage = false;
};

struct Syllable {
    int64_t due = 0;
    int line = 0;   // screen line
    int index = 0;  // within the line
    QString text;
};

QString leftTrimmed(const QString& s) {
    int n = 0;
    while (n < s.size() && s[n].unicode() <= 0x20) ++n;
    return s.mid(n);
}

QString rightTrimmed(QString s) {
    int n = int(s.size());
    while (n > 0 && s[n - 1].unicode() <= 0x20) --n;
    s.truncate(n);
    return s;
}

// Draws `text` centred in the safe area into a band: thresholded glyphs, then
// a one-pixel outline around them.
Band drawBand(const QFont& font, const QString& text, int left) {
    QImage img(CdgWriter::kWidth, kBandH, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(font);
        p.setPen(Qt::white);
        const QFontMetrics fm(font);
        const int top = (kBandH - fm.height()) / 2;
        p.drawText(left, top + fm.ascent(), text);
    }
    Band b;
    // Ink: the glyph pixels inside the safe area, one byte a pixel (with a margin of one).
    constexpr int W = CdgWriter::kWidth + 2, H = kBandH + 2;
    std::vector<uint8_t> ink(size_t(W * H), 0);
    for (int y = 0; y < kBandH; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = kSafeLeft; x < kSafeRight; ++x) ink[size_t((y + 1) * W + x + 1)] = qGray(line[x]) >= 128;
    }
    for (int y = 0; y < kBandH; ++y)
        for (int x = kSafeLeft; x < kSafeRight; ++x) {
            const uint8_t* c = &ink[size_t((y + 1) * W + x + 1)];
            uint8_t v = 0;
            if (*c) v = 1;
            else if (c[-1] | c[1] | c[-W - 1] | c[-W] | c[-W + 1] | c[W - 1] | c[W] | c[W + 1]) v = 2;
            b.px[size_t(y * CdgWriter::kWidth + x)] = v;
        }
    return b;
}

// Free packets, found downwards from a deadline or upwards from a start in
// near-constant time (two "next free" forests).
class PacketSlots {
public:
    explicit PacketSlots(int64_t n) : down(size_t(n) + 1), up(size_t(n) + 1), used(size_t(n), false) {
        std::iota(down.begin(), down.end(), 0);
        std::iota(up.begin(), up.end(), 0);
    }
    int64_t size() const { return int64_t(used.size()); }
    bool isFree(int64_t i) const { return i >= 0 && i < size() && !used[size_t(i)]; }
    void take(int64_t i) {
        used[size_t(i)] = true;
        down[size_t(i) + 1] = i;  // index shifted by one: 0 means "none below"
        up[size_t(i)] = i + 1;
    }
    // The latest free packet <= from, or -1.
    int64_t freeAtOrBelow(int64_t from) {
        if (from < 0) return -1;
        from = std::min(from, size() - 1);
        return findDown(from + 1) - 1;
    }
    // The earliest free packet >= from, or -1.
    int64_t freeAtOrAbove(int64_t from) {
        from = std::max<int64_t>(from, 0);
        if (from >= size()) return -1;
        const int64_t r = findUp(from);
        return r >= size() ? -1 : r;
    }

private:
    int64_t findDown(int64_t i) {
        int64_t r = i;
        while (down[size_t(r)] != r) r = down[size_t(r)];
        while (down[size_t(i)] != r) {
            const int64_t next = down[size_t(i)];
            down[size_t(i)] = r;
            i = next;
        }
        return r;
    }
    int64_t findUp(int64_t i) {
        int64_t r = i;
        while (up[size_t(r)] != r) r = up[size_t(r)];
        while (up[size_t(i)] != r) {
            const int64_t next = up[size_t(i)];
            up[size_t(i)] = r;
            i = next;
        }
        return r;
    }
    std::vector<int64_t> down, up;
    std::vector<bool> used;
};

// The tile blocks that draw a band on tile rows `tileRow`, `tileRow` + 1,
// over what `old` left there: every tile either of them uses.
std::vector<Packet> drawPackets(const Band& band, const Band* old, int tileRow) {
    std::vector<Packet> out;
    for (int r = 0; r < 2; ++r)
        for (int c = 1; c < kCols - 1; ++c) {
            const bool empty = band.tileEmpty(r, c);
            if (empty && (!old || old->tileEmpty(r, c))) continue;
            bool has[3] = {false, false, false};
            for (int y = 0; y < CdgWriter::kTileH; ++y)
                for (int x = 0; x < CdgWriter::kTileW; ++x)
                    has[band.at(c * CdgWriter::kTileW + x, r * CdgWriter::kTileH + y)] = true;
            uint8_t c0 = 0, c1 = 0;
            if (has[0] + has[1] + has[2] == 1) {
                c0 = c1 = has[0] ? 0 : has[1] ? 1 : 2;
            } else if (has[0] + has[1] + has[2] == 2) {
                c0 = has[0] ? 0 : 1;
                c1 = has[2] ? 2 : 1;
            } else if (has[0] + has[1] + has[2] == 3) {
                c1 = 1;  // text and border as 1, then the border XOR-ed to 2
            }
            auto rowsOf = [&](auto pick) {
                std::array<uint8_t, 12> rows{};
                for (int y = 0; y < CdgWriter::kTileH; ++y) {
                    uint8_t bits = 0;
                    for (int x = 0; x < CdgWriter::kTileW; ++x)
                        if (pick(band.at(c * CdgWriter::kTileW + x, r * CdgWriter::kTileH + y))) bits |= uint8_t(0x20 >> x);
                    rows[size_t(y)] = bits;
                }
                return rows;
            };
            auto tile = [&](uint8_t instr, uint8_t a, uint8_t b, const std::array<uint8_t, 12>& rows) {
                Packet p = instruction(instr, {a, b, uint8_t(tileRow + r), uint8_t(c)});
                for (int i = 0; i < 12; ++i) p[size_t(8 + i)] = rows[size_t(i)];
                out.push_back(p);
            };
            if (has[0] + has[1] + has[2] == 3) {
                tile(kInstrTile, 0, 1, rowsOf([](uint8_t v) { return v != 0; }));
                tile(kInstrTileXor, 0, 1 ^ 2, rowsOf([](uint8_t v) { return v == 2; }));
            } else {
                tile(kInstrTile, c0, c1, rowsOf([c1, c0](uint8_t v) { return c0 != c1 && v == c1; }));
            }
        }
    return out;
}

// XOR tile blocks that flip the pixels of syllable `k` of a line by `mask`.
std::vector<Packet> xorPackets(const ScreenLine& line, int k, uint8_t mask, int tileRow) {
    std::vector<Packet> out;
    const auto [x0, x1] = line.span[size_t(k)];
    for (int r = 0; r < 2; ++r)
        for (int c = std::max(1, x0 / CdgWriter::kTileW); c <= std::min(kCols - 2, (x1 - 1) / CdgWriter::kTileW); ++c) {
            Packet p = instruction(kInstrTileXor, {0, mask, uint8_t(tileRow + r), uint8_t(c)});
            bool any = false;
            for (int y = 0; y < CdgWriter::kTileH; ++y) {
                uint8_t bits = 0;
                for (int x = 0; x < CdgWriter::kTileW; ++x) {
                    const int px = c * CdgWriter::kTileW + x;
                    if (line.owner[size_t(px)] == k && line.band.at(px, r * CdgWriter::kTileH + y) != 0) {
                        bits |= uint8_t(0x20 >> x);
                        any = true;
                    }
                }
                p[size_t(8 + y)] = bits;
            }
            if (any) out.push_back(p);
        }
    return out;
}

Packet colourTable(uint8_t instr, const std::array<int32_t, 8>& colours) {
    Packet p = instruction(instr, {});
    for (int i = 0; i < 8; ++i) {
        const int32_t c = colours[size_t(i)];
        const int r = (c & 0xFF) >> 4, g = ((c >> 8) & 0xFF) >> 4, b = ((c >> 16) & 0xFF) >> 4;
        p[size_t(4 + 2 * i)] = uint8_t((r << 2) | (g >> 2));
        p[size_t(5 + 2 * i)] = uint8_t(((g & 3) << 4) | b);
    }
    return p;
}

struct Layout {
    std::vector<ScreenLine> lines;
    std::vector<Syllable> syllables;  // lit syllables in time order
};

Layout layOut(const CdgSong& song) {
    Layout out;
    PaintLyric preview;
    TFontParameter param;
    param.bold = song.video.bold;
    preview.SetFontParameter(CdgWriter::kWidth, CdgWriter::kHeight, song.video.fontName, param, 4, false);
    preview.SetLyric(song.lyric, int(song.lyric.size()));
    const auto& disp = preview.dispSyllables;
    const QFont font = CdgWriter::font(song.video);
    const QFontMetrics fm(font);
    const int safe = kSafeRight - kSafeLeft;
    auto width = [&](const std::vector<int>& ids) {
        QString t;
        for (int i : ids) t += disp[size_t(i)].lyric;
        return fm.horizontalAdvance(rightTrimmed(leftTrimmed(t)));
    };
    auto due = [&](int i) {
        return std::max<int64_t>(0, (int64_t(disp[size_t(i)].timeBeg) - song.video.lead) * CdgWriter::kPacketsPerSecond / 1000);
    };

    const auto& lines = preview.lyricStrings;
    int64_t previousEnd = -1;
    int rowInPage = 0;
    for (size_t l = 0; l < lines.size(); ++l) {
        const int first = lines[l].offsetLyrArray;
        const int last = l + 1 < lines.size() ? lines[l + 1].offsetLyrArray : int(disp.size());
        // Wrapped at word starts where the line is wider than the safe area.
        std::vector<std::vector<int>> pieces(1);
        for (int i = first; i < last; ++i) {
            std::vector<int>& cur = pieces.back();
            std::vector<int> tryIt = cur;
            tryIt.push_back(i);
            if (!cur.empty() && width(tryIt) > safe) {
                // The last word start in cur (a syllable after a space).
                size_t cut = cur.size();
                for (size_t j = cur.size(); j-- > 1;) {
                    const QString& a = disp[size_t(cur[j - 1])].lyric;
                    const QString& b = disp[size_t(cur[j])].lyric;
                    if ((!a.isEmpty() && a.back().unicode() <= 0x20) || (!b.isEmpty() && b[0].unicode() <= 0x20)) {
                        cut = j;
                        break;
                    }
                }
                std::vector<int> next(cur.begin() + ptrdiff_t(cut), cur.end());
                cur.resize(cut);
                next.push_back(i);
                pieces.push_back(next);
            } else {
                cur.push_back(i);
            }
        }
        for (const std::vector<int>& ids : pieces) {
            ScreenLine sl;
            QString before;
            for (int i : ids) sl.text += disp[size_t(i)].lyric;
            sl.text = rightTrimmed(leftTrimmed(sl.text));
            if (sl.text.isEmpty()) continue;
            const int left = kSafeLeft + (safe - fm.horizontalAdvance(sl.text)) / 2;
            std::vector<int> lit;
            for (int i : ids) {
                const QString& own = disp[size_t(i)].lyric;
                const QString shown = before.isEmpty() ? leftTrimmed(own) : own;
                const int lead = int(shown.size() - leftTrimmed(shown).size());
                const int x0 = left + fm.horizontalAdvance(before + shown.left(lead));
                const int x1 = left + fm.horizontalAdvance(rightTrimmed(before + shown));
                before += shown;
                if (textutil::trimmed(own).isEmpty()) continue;
                sl.syllables.push_back(i);
                sl.span.emplace_back(std::clamp(x0, kSafeLeft, kSafeRight), std::clamp(std::max(x1, x0 + 1), kSafeLeft, kSafeRight));
            }
            if (sl.syllables.empty()) continue;
            sl.band = drawBand(font, sl.text, left);
            // Every inked column belongs to the nearest syllable.
            sl.owner.assign(CdgWriter::kWidth, -1);
            for (int x = 0; x < CdgWriter::kWidth; ++x) {
                int best = -1, bestDist = INT_MAX;
                for (size_t k = 0; k < sl.span.size(); ++k) {
                    const int d = x < sl.span[k].first ? sl.span[k].first - x : x >= sl.span[k].second ? x - sl.span[k].second + 1 : 0;
                    if (d < bestDist) {
                        bestDist = d;
                        best = int(k);
                    }
                }
                sl.owner[size_t(x)] = best;
            }
            sl.firstDue = due(sl.syllables.front());
            sl.lastDue = due(sl.syllables.back());
            const int64_t beginMs = disp[size_t(sl.syllables.front())].timeBeg;
            // A page that is full rolls on: the next line takes the oldest row.
            if (previousEnd < 0 || beginMs - previousEnd >= kLongPause) rowInPage = 0;
            sl.newPage = previousEnd < 0 || beginMs - previousEnd >= kLongPause;
            sl.row = rowInPage % kRows;
            ++rowInPage;
            previousEnd = disp[size_t(sl.syllables.back())].timeEnd;
            for (size_t k = 0; k < sl.syllables.size(); ++k) {
                Syllable s;
                s.due = due(sl.syllables[k]);
                s.line = int(out.lines.size());
                s.index = int(k);
                s.text = disp[size_t(sl.syllables[k])].lyric;
                out.syllables.push_back(s);
            }
            out.lines.push_back(std::move(sl));
        }
    }
    return out;
}

int tileRowOf(int row) { return kFirstTileRow + 3 * row; }

}  // namespace

int32_t CdgWriter::quantised(int32_t c) {
    const int r = (c & 0xFF) >> 4, g = ((c >> 8) & 0xFF) >> 4, b = ((c >> 16) & 0xFF) >> 4;
    return (r * 17) | ((g * 17) << 8) | ((b * 17) << 16);
}

QFont CdgWriter::font(const VideoSettings& video) {
    QFont f(videoFontFamily(video.fontName));
    f.setBold(video.bold);
    f.setKerning(false);
    f.setStyleStrategy(QFont::NoAntialias);
    // The largest size whose lines (with their outline) fit two tile rows.
    for (int px = 22; px >= 8; --px) {
        f.setPixelSize(px);
        if (QFontMetrics(f).height() <= kBandH - 2) break;
    }
    return f;
}

std::vector<CdgWriter::SyllablePlace> CdgWriter::places(const CdgSong& song) {
    const Layout layout = layOut(song);
    std::vector<SyllablePlace> out;
    for (const Syllable& s : layout.syllables) {
        const ScreenLine& l = layout.lines[size_t(s.line)];
        SyllablePlace p;
        p.packet = s.due;
        p.top = tileRowOf(l.row) * kTileH;
        p.x0 = l.span[size_t(s.index)].first;
        p.x1 = l.span[size_t(s.index)].second;
        p.text = s.text;
        out.push_back(p);
    }
    return out;
}

namespace {

struct Plan {
    std::vector<Packet> packets;
    CdgReport report;
    std::vector<int> lateSyllables;
};

// One plan of the whole stream; syllables marked in `direct` are not lit through a palette slot.
Plan plan(const CdgSong& song, const Layout& layout, const std::vector<bool>& direct) {
    using W = CdgWriter;
    constexpr int kPacketSize = W::kPacketSize;
    const int64_t n = std::max<int64_t>(8, (song.lengthMs * W::kPacketsPerSecond + 500) / 1000);
    Plan result;
    std::vector<Packet>& packets = result.packets;
    packets.assign(size_t(n), Packet{});
    PacketSlots room(n);
    const QFont font = W::font(song.video);
    const VideoSettings& v = song.video;

    // Palette packets: their content is the slots' state at their time, set at the end.
    std::vector<int64_t> paletteAt;
    auto put = [&](int64_t at, const Packet& p) {
        packets[size_t(at)] = p;
        room.take(at);
    };
    // The start: palette, clear screen and border.
    const std::array<int32_t, 8> low = {0, v.colorText, v.colorBorder, 0, 0, v.colorPaintText, v.colorPaintBorder, 0};
    put(0, colourTable(kInstrLoadLow, low));
    put(1, instruction(kInstrLoadHigh, {}));
    paletteAt.push_back(1);
    put(2, instruction(kInstrMemoryPreset, {0, 0}));
    put(3, instruction(kInstrBorderPreset, {0}));

    // Every syllable's time is kept for the palette load that lights it.
    std::vector<int64_t> dues;
    for (const Syllable& s : layout.syllables)
        if (s.due >= 4 && s.due < n && room.isFree(s.due)) {
            room.take(s.due);
            paletteAt.push_back(s.due);
            dues.push_back(s.due);
        }
    std::sort(dues.begin(), dues.end());

    auto placeEarly = [&](const std::vector<Packet>& list, int64_t from) {
        int64_t last = from - 1, first = -1;
        for (const Packet& p : list) {
            const int64_t i = room.freeAtOrAbove(last + 1);
            if (i < 0) break;
            put(i, p);
            if (first < 0) first = i;
            last = i;
        }
        return std::pair<int64_t, int64_t>{first, last};
    };

    // Title page.
    int64_t titleEnd = 3;
    {
        const QStringList texts = {song.title, song.artist};
        int row = 0;
        for (const QString& t : texts) {
            const QString text = textutil::trimmed(t);
            if (text.isEmpty()) continue;
            QString shown = text;
            const QFontMetrics fm(font);
            shown = fm.elidedText(text, Qt::ElideRight, kSafeRight - kSafeLeft);
            const Band band = drawBand(font, shown, kSafeLeft + (kSafeRight - kSafeLeft - fm.horizontalAdvance(shown)) / 2);
            titleEnd = std::max(titleEnd, placeEarly(drawPackets(band, nullptr, 5 + 4 * row), 4).second);
            ++row;
        }
    }

    // Free packets from `deadline` down to `floor`, or from `from` up to `ceiling`, not yet taken.
    auto collectDown = [&](int64_t deadline, int64_t floor, size_t count) {
        std::vector<int64_t> at;
        for (int64_t i = room.freeAtOrBelow(deadline); at.size() < count && i >= 0 && i >= floor;
             i = room.freeAtOrBelow(i - 1))
            at.push_back(i);
        std::sort(at.begin(), at.end());
        return at;
    };
    auto collectUp = [&](int64_t from, int64_t ceiling, size_t count) {
        std::vector<int64_t> at;
        for (int64_t i = room.freeAtOrAbove(from); at.size() < count && i >= 0 && i <= ceiling;
             i = room.freeAtOrAbove(i + 1))
            at.push_back(i);
        return at;
    };
    auto putAll = [&](const std::vector<int64_t>& at, const std::vector<Packet>& list) {
        for (size_t k = 0; k < list.size() && k < at.size(); ++k) put(at[k], list[k]);
    };

    // First every line is drawn, as late as its first syllable allows but after the
    // line it replaces on its row is sung (a new page: after the page is cleared).
    const size_t lineCount = layout.lines.size();
    std::vector<int64_t> drawFirst(lineCount, 0), drawLast(lineCount, 0), ceiling(lineCount, n - 1);
    {
        std::array<int, kRows> onRow;
        onRow.fill(-1);
        int64_t pageStart = titleEnd;
        int64_t previousLastDue = titleEnd;
        std::vector<size_t> pageLines;
        for (size_t li = 0; li < lineCount; ++li) {
            const ScreenLine& line = layout.lines[li];
            const int tileRow = tileRowOf(line.row);
            const size_t firstPrep = xorPackets(line, 0, kSlotXor[0], tileRow).size();
            // Room is left for the first syllable's own work.
            const int64_t deadline = line.firstDue - 3 * int64_t(firstPrep) - 4;
            const int old = line.newPage ? -1 : onRow[size_t(line.row)];
            const std::vector<Packet> draw =
                drawPackets(line.band, old >= 0 ? &layout.lines[size_t(old)].band : nullptr, tileRow);
            if (line.newPage) {
                // The page before is sung; it is cleared just before this line is drawn.
                std::vector<int64_t> at = collectDown(deadline - int64_t(draw.size()), previousLastDue + 1, 1);
                if (at.empty()) at = collectUp(previousLastDue + 1, n - 1, 1);
                if (!at.empty()) {
                    put(at[0], instruction(kInstrMemoryPreset, {0, 0}));
                    pageStart = at[0];
                }
                for (size_t k : pageLines) ceiling[k] = std::min(ceiling[k], pageStart - 1);
                pageLines.clear();
                onRow.fill(-1);
            }
            const int64_t floor = std::max(old >= 0 ? layout.lines[size_t(old)].lastDue : 0, pageStart) + 1;
            std::vector<int64_t> at = collectDown(std::max(deadline, floor + int64_t(draw.size())), floor, draw.size());
            if (at.size() < draw.size()) at = collectUp(floor, n - 1, draw.size());
            putAll(at, draw);
            drawFirst[li] = at.empty() ? floor : at.front();
            drawLast[li] = at.empty() ? floor : at.back();
            if (old >= 0) ceiling[size_t(old)] = std::min(ceiling[size_t(old)], drawFirst[li] - 1);
            onRow[size_t(line.row)] = int(li);
            pageLines.push_back(li);
            previousLastDue = std::max(previousLastDue, line.lastDue);
        }
    }

    // Then the syllables, in time order. Lit by the palette load at its time when its
    // pixels can be moved to a free slot before and to the sung colours after (before
    // the row is drawn anew); else flipped to the sung colours as late as possible
    // before its time.
    struct SlotUse {
        int64_t from = 0, until = 0;  // lit from its due packet until the packet that resets it
    };
    std::array<std::vector<SlotUse>, 3> slotUses;
    std::array<int64_t, 3> slotFree = {0, 0, 0};
    int slotTurn = 0;
    int early = 0, late = 0, lit = 0;
    int64_t maxEarly = 0;
    for (size_t si = 0; si < layout.syllables.size(); ++si) {
        const Syllable& syl = layout.syllables[si];
        const ScreenLine& line = layout.lines[size_t(syl.line)];
        const int tileRow = tileRowOf(line.row);
        const int64_t due = syl.due;
        if (due >= n) continue;
        ++lit;
        const int64_t floor = drawLast[size_t(syl.line)] + 1;
        const int64_t top = ceiling[size_t(syl.line)];
        const int slot = slotTurn;
        if (!direct[si] && std::binary_search(dues.begin(), dues.end(), due)) {
            const std::vector<Packet> prep = xorPackets(line, syl.index, kSlotXor[size_t(slot)], tileRow);
            const std::vector<Packet> fix = xorPackets(line, syl.index, kSlotXor[size_t(slot)] ^ kSungXor, tileRow);
            const std::vector<int64_t> prepAt =
                collectDown(due - 1, std::max(floor, slotFree[size_t(slot)] + 1), prep.size());
            const std::vector<int64_t> fixAt = collectUp(due + 1, top, fix.size() + 1);
            if (prepAt.size() == prep.size() && fixAt.size() == fix.size() + 1) {
                putAll(prepAt, prep);
                putAll(fixAt, fix);
                const int64_t reset = fixAt.back();
                put(reset, instruction(kInstrLoadHigh, {}));
                paletteAt.push_back(reset);
                slotUses[size_t(slot)].push_back({due, reset});
                slotFree[size_t(slot)] = reset;
                slotTurn = (slotTurn + 1) % 3;
                continue;
            }
        }
        const std::vector<Packet> direct = xorPackets(line, syl.index, kSungXor, tileRow);
        std::vector<int64_t> at = collectDown(due - 1, floor, direct.size());
        if (at.size() < direct.size()) {
            at = collectUp(floor, top, direct.size());
            if (at.size() < direct.size() || (!at.empty() && at.back() >= due)) {
                ++late;
                result.lateSyllables.push_back(int(si));
            }
        }
        putAll(at, direct);
        if (!at.empty() && at.back() < due && due - at.front() > 1) {
            ++early;
            maxEarly = std::max(maxEarly, due - at.front());
        }
    }

    // Palette loads: each holds the slots' state at its time.
    std::array<int32_t, 8> high{};
    for (int64_t at : paletteAt) {
        std::array<bool, 3> on{};
        for (int s = 0; s < 3; ++s)
            for (const SlotUse& u : slotUses[size_t(s)])
                if (u.from <= at && at < u.until) on[size_t(s)] = true;
        auto set = [&](uint8_t index, int32_t colour) { high[size_t(index - 8)] = colour; };
        for (int s = 0; s < 3; ++s) {
            set(uint8_t(1 ^ kSlotXor[size_t(s)]), on[size_t(s)] ? v.colorPaintText : v.colorText);
            set(uint8_t(2 ^ kSlotXor[size_t(s)]), on[size_t(s)] ? v.colorPaintBorder : v.colorBorder);
        }
        packets[size_t(at)] = colourTable(kInstrLoadHigh, high);
    }

    (void)kPacketSize;
    int64_t nonEmpty = 0;
    for (const Packet& p : packets) nonEmpty += p[0] != 0;
    result.report.syllables = lit;
    result.report.early = early;
    result.report.maxEarlyMs = int(maxEarly * 1000 / W::kPacketsPerSecond);
    result.report.late = late;
    result.report.packets = n;
    result.report.nonEmpty = nonEmpty;
    return result;
}

}  // namespace

QByteArray CdgWriter::write(const CdgSong& song, CdgReport* report) {
    const Layout layout = layOut(song);
    // Lighting through a palette slot is exact but costs twice the packets. Where a
    // plan leaves syllables late, their neighbours are lit by flipping their tiles
    // instead (earlier, and cheaper), and the plan is made again.
    std::vector<bool> direct(layout.syllables.size(), false);
    Plan best = plan(song, layout, direct);
    for (int round = 0; round < 16 && !best.lateSyllables.empty(); ++round) {
        for (int s : best.lateSyllables)
            for (int k = std::max(0, s - 8); k <= s && k < int(direct.size()); ++k) direct[size_t(k)] = true;
        Plan next = plan(song, layout, direct);
        if (next.report.late > best.report.late) break;
        best = std::move(next);
    }
    QByteArray bytes;
    bytes.reserve(qsizetype(best.packets.size()) * kPacketSize);
    for (const Packet& p : best.packets) bytes.append(reinterpret_cast<const char*>(p.data()), kPacketSize);
    if (report) *report = best.report;
    return bytes;
}

namespace {

// Replaces path by bytes; a failure names path itself (never the new file beside it).
bool writeOutput(const QString& path, const QByteArray& bytes, QString* error) {
    QString why;
    if (fileio::writeFileAtomically(path, bytes, &why)) return true;
    if (error)
        *error = why.startsWith(QStringLiteral("Это не обычный файл"))
                     ? why
                     : QStringLiteral("Не удалось записать %1: %2").arg(path, why);
    return false;
}

}  // namespace

bool writeCdgFile(const QString& path, const QByteArray& cdg, QString* error) { return writeOutput(path, cdg, error); }

bool writeMp3gZip(const QString& zipPath, const QString& mp3Path, const QByteArray& cdg, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    QByteArray mp3;
    if (!fileio::readWholeFile(mp3Path, mp3, qint64(2) * 1024 * 1024 * 1024, error)) return false;
    const QString base = QFileInfo(mp3Path).completeBaseName();
    const QByteArray mp3Name = (base + u'.' + QFileInfo(mp3Path).suffix()).toUtf8();
    const QByteArray cdgName = (base + QStringLiteral(".cdg")).toUtf8();

    // The archive is built in memory and written like every other file: beside, then renamed.
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &ze);
    if (!mem) return fail(QStringLiteral("Не удалось создать архив: ") + QString::fromUtf8(zip_error_strerror(&ze)));
    zip_t* z = zip_open_from_source(mem, ZIP_TRUNCATE, &ze);
    if (!z) {
        zip_source_free(mem);
        return fail(QStringLiteral("Не удалось создать архив: ") + QString::fromUtf8(zip_error_strerror(&ze)));
    }
    zip_source_keep(mem);
    auto add = [&](const QByteArray& name, const QByteArray& data, bool store) {
        zip_source_t* s = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        if (!s) return false;
        const zip_int64_t idx = zip_file_add(z, name.constData(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            zip_source_free(s);
            return false;
        }
        // The MP3 is compressed already.
        if (store) zip_set_file_compression(z, zip_uint64_t(idx), ZIP_CM_STORE, 0);
        return true;
    };
    if (!add(mp3Name, mp3, true) || !add(cdgName, cdg, false) || zip_close(z) != 0) {
        const QString why = QString::fromUtf8(zip_strerror(z));
        zip_discard(z);
        zip_source_free(mem);
        return fail(QStringLiteral("Не удалось создать архив: ") + why);
    }
    QByteArray archive;
    if (zip_source_open(mem) == 0) {
        zip_source_seek(mem, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(mem);
        zip_source_seek(mem, 0, SEEK_SET);
        if (size > 0) {
            archive.resize(qsizetype(size));
            if (zip_source_read(mem, archive.data(), zip_uint64_t(size)) != size) archive.clear();
        }
        zip_source_close(mem);
    }
    zip_source_free(mem);
    if (archive.isEmpty()) return fail(QStringLiteral("Не удалось создать архив"));
    return writeOutput(zipPath, archive, error);
}
