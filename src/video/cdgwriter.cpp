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
#include <queue>

namespace {

constexpr int kCols = CdgWriter::kWidth / CdgWriter::kTileW;  // 50
constexpr int kBandH = 2 * CdgWriter::kTileH;                 // a screen line is two tile rows high
constexpr int kSafeLeft = CdgWriter::kTileW, kSafeRight = CdgWriter::kWidth - CdgWriter::kTileW;  // 6..294
constexpr int kRows = 5;              // screen lines on a page
constexpr int kFirstTileRow = 2;      // rows 2, 5, 8, 11, 14 (two tiles each)
constexpr int64_t kLongPause = 5000;  // as in the preview: a new page
constexpr int64_t kReadAhead = 450;   // packets a page's first line stands before it is sung

enum : uint8_t {
    kInstrMemoryPreset = 1,
    kInstrBorderPreset = 2,
    kInstrTile = 6,
    kInstrLoadLow = 30,
    kInstrLoadHigh = 31,
    kInstrTileXor = 38
};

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
    std::vector<int> owner;  // per pixel column: the syllable (index into syllables) it belongs to, -1 none
    std::vector<std::pair<int, int>> span;  // per syllable: pixel columns [x0, x1)
    int64_t firstDue = 0, lastDue = 0;
    int row = 0;  // 0..kRows-1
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
            if (*c)
                v = 1;
            else if (c[-1] | c[1] | c[-W - 1] | c[-W] | c[-W + 1] | c[W - 1] | c[W] | c[W + 1])
                v = 2;
            b.px[size_t(y * CdgWriter::kWidth + x)] = v;
        }
    return b;
}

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
                        if (pick(band.at(c * CdgWriter::kTileW + x, r * CdgWriter::kTileH + y)))
                            bits |= uint8_t(0x20 >> x);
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
        return std::max<int64_t>(
            0, (int64_t(disp[size_t(i)].timeBeg) - song.video.lead) * CdgWriter::kPacketsPerSecond / 1000);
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
                sl.span.emplace_back(std::clamp(x0, kSafeLeft, kSafeRight),
                                     std::clamp(std::max(x1, x0 + 1), kSafeLeft, kSafeRight));
            }
            if (sl.syllables.empty()) continue;
            sl.band = drawBand(font, sl.text, left);
            // Every inked column belongs to the nearest syllable.
            sl.owner.assign(CdgWriter::kWidth, -1);
            for (int x = 0; x < CdgWriter::kWidth; ++x) {
                int best = -1, bestDist = INT_MAX;
                for (size_t k = 0; k < sl.span.size(); ++k) {
                    const int d = x < sl.span[k].first     ? sl.span[k].first - x
                                  : x >= sl.span[k].second ? x - sl.span[k].second + 1
                                                           : 0;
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

// The stream is planned backwards in time. Every piece of work is a group of
// packets with the latest packet it may take (its deadline, or the work that
// has to follow it) and the earliest (its floor). Going from the song's end
// to its start, each free packet goes to the ready group that could start the
// latest, so every group lands as late as the work after it leaves room for,
// and only work that cannot fit before its deadline moves earlier.
//
// A syllable is lit through a palette slot: its pixels are moved, unseen,
// into the slot (Prep), the palette load at its packet lights them, then they
// are moved to the sung colours (Fix) and the slot is turned off (Reset)
// before the next syllable of that slot is prepared. When a plan cannot hold
// that (a group would fall below its floor), syllables nearby are lit by
// flipping their tiles to the sung colours just before their time (Direct:
// fewer packets, but early by the tiles it takes), and the plan is made again.
enum class Job : uint8_t { Clear, Draw, Prep, Direct, Fix, Reset };

struct Group {
    Job kind = Job::Draw;
    int owner = 0;                                 // line (Clear, Draw) or syllable
    const std::vector<Packet>* packets = nullptr;  // in the order they are shown
    int remaining = 0;                             // not yet placed (placed from the last one back)
    int64_t deadline = 0;                          // the latest packet it may take
    int64_t floor = 0;                             // the earliest
    int64_t key = 0;          // where it would start at the latest: the larger, the sooner it is placed
    int waiting = 0;          // groups after it in time not yet placed
    std::vector<int> before;  // groups that must come before it (they wait on it)
    int64_t first = -1;       // its first packet, once placed
};

struct Plan {
    std::vector<Packet> packets;
    std::vector<Group> groups;
    // Groups that fell below their floor, latest first.
    std::vector<std::pair<int, int>> failed;  // (group, packets it still lacked there)
    CdgReport report;
};

// What earlier rounds decided.
struct Choices {
    std::vector<bool> direct;     // per syllable: lit by flipping its tiles
    std::vector<bool> unchecked;  // per line: its drawing (and its page's clearing) may fall below its floor
    std::vector<bool> unhurried;  // per line: drawn by its first syllable only, not in time to be read ahead
};

// What a plan places, fixed by the layout: made once, planned as often as needed.
struct Work {
    std::vector<Packet> title;
    // Lines: the page each is on, the line its row had before and the one it has after.
    std::vector<int> pageOf, oldOnRow, nextOnRow, lastOf;
    std::vector<int> pageFirstLine;
    std::vector<int64_t> pageLastDue;
    std::vector<std::vector<Packet>> draw;                 // per line, over the line its row had
    std::vector<std::vector<Packet>> sung;                 // per syllable: its pixels flipped to the sung colours
    std::vector<std::array<std::vector<Packet>, 3>> prep;  // per syllable and slot: moved into the slot
    std::vector<std::array<std::vector<Packet>, 3>> fix;   // and from the slot to the sung colours
    std::vector<Packet> clear = {instruction(kInstrMemoryPreset, {0, 0})};
    std::vector<Packet> paletteLoad = {instruction(kInstrLoadHigh, {})};
};

Work prepare(const CdgSong& song, const Layout& layout) {
    Work w;
    const QFont font = CdgWriter::font(song.video);
    const QFontMetrics fm(font);
    int row = 0;
    for (const QString& t : {song.title, song.artist}) {
        const QString text = textutil::trimmed(t);
        if (text.isEmpty()) continue;
        const QString shown = fm.elidedText(text, Qt::ElideRight, kSafeRight - kSafeLeft);
        const Band band = drawBand(font, shown, kSafeLeft + (kSafeRight - kSafeLeft - fm.horizontalAdvance(shown)) / 2);
        const std::vector<Packet> tiles = drawPackets(band, nullptr, 5 + 4 * row);
        w.title.insert(w.title.end(), tiles.begin(), tiles.end());
        ++row;
    }

    const size_t lineCount = layout.lines.size();
    w.pageOf.assign(lineCount, 0);
    w.oldOnRow.assign(lineCount, -1);
    w.nextOnRow.assign(lineCount, -1);
    w.lastOf.assign(lineCount, -1);
    std::array<int, kRows> onRow;
    onRow.fill(-1);
    for (size_t li = 0; li < lineCount; ++li) {
        const ScreenLine& line = layout.lines[li];
        if (line.newPage || w.pageFirstLine.empty()) {
            w.pageFirstLine.push_back(int(li));
            w.pageLastDue.push_back(0);
            onRow.fill(-1);
        }
        w.pageOf[li] = int(w.pageFirstLine.size()) - 1;
        w.pageLastDue.back() = std::max(w.pageLastDue.back(), line.lastDue);
        const int old = onRow[size_t(line.row)];
        w.oldOnRow[li] = old;
        if (old >= 0) w.nextOnRow[size_t(old)] = int(li);
        onRow[size_t(line.row)] = int(li);
        w.draw.push_back(
            drawPackets(line.band, old >= 0 ? &layout.lines[size_t(old)].band : nullptr, tileRowOf(line.row)));
    }
    for (size_t si = 0; si < layout.syllables.size(); ++si) {
        const Syllable& syl = layout.syllables[si];
        const ScreenLine& line = layout.lines[size_t(syl.line)];
        const int tileRow = tileRowOf(line.row);
        w.lastOf[size_t(syl.line)] = int(si);
        w.sung.push_back(xorPackets(line, syl.index, kSungXor, tileRow));
        w.prep.emplace_back();
        w.fix.emplace_back();
        for (size_t slot = 0; slot < 3; ++slot) {
            w.prep.back()[slot] = xorPackets(line, syl.index, kSlotXor[slot], tileRow);
            w.fix.back()[slot] = xorPackets(line, syl.index, kSlotXor[slot] ^ kSungXor, tileRow);
        }
    }
    return w;
}

// What a plan does when a group falls below its floor: stop there; go on without
// the group (as if it had been placed) to find every such place at once, though
// the lack found below one may be its consequence; or go on with it (the last plan).
enum class Failures { First, All, Ignore };

Plan plan(const CdgSong& song, const Layout& layout, const Work& work, const Choices& choices, Failures failures) {
    using W = CdgWriter;
    const int64_t n = std::max<int64_t>(8, (song.lengthMs * W::kPacketsPerSecond + 500) / 1000);
    Plan result;
    std::vector<Packet>& packets = result.packets;
    packets.assign(size_t(n), Packet{});
    std::vector<bool> taken(size_t(n), false);
    const VideoSettings& v = song.video;
    auto put = [&](int64_t at, const Packet& p) {
        packets[size_t(at)] = p;
        taken[size_t(at)] = true;
    };

    // The start: palette, clear screen and border. Palette packets get their
    // content (the slots' state at their time) at the end.
    std::vector<int64_t> paletteAt;
    const std::array<int32_t, 8> low = {0, v.colorText, v.colorBorder, 0, 0, v.colorPaintText, v.colorPaintBorder, 0};
    put(0, colourTable(kInstrLoadLow, low));
    put(1, instruction(kInstrLoadHigh, {}));
    paletteAt.push_back(1);
    put(2, instruction(kInstrMemoryPreset, {0, 0}));
    put(3, instruction(kInstrBorderPreset, {0}));
    // Title page, right after.
    int64_t titleEnd = 3;
    for (const Packet& p : work.title)
        if (titleEnd + 1 < n) put(++titleEnd, p);

    std::vector<Group>& groups = result.groups;
    auto add = [&](Job kind, int owner, const std::vector<Packet>& list, int64_t deadline, int64_t floor, int64_t key) {
        if (list.empty()) return -1;
        Group g;
        g.kind = kind;
        g.owner = owner;
        g.remaining = int(list.size());
        g.packets = &list;
        g.deadline = deadline;
        g.floor = floor;
        g.key = key;
        groups.push_back(std::move(g));
        return int(groups.size()) - 1;
    };
    // `a` comes before `b` in time: `a` is placed once `b` is.
    auto order = [&](int a, int b) {
        if (a < 0 || b < 0) return;
        groups[size_t(b)].before.push_back(a);
        ++groups[size_t(a)].waiting;
    };

    const size_t lineCount = layout.lines.size();
    const std::vector<int>& pageOf = work.pageOf;
    const std::vector<int>& nextOnRow = work.nextOnRow;
    const size_t pageCount = work.pageFirstLine.size();
    std::vector<int> clearOf(pageCount, -1), drawOf(lineCount, -1);
    std::vector<int64_t> pageFloor(pageCount, 0);
    for (size_t p = 0; p < pageCount; ++p) {
        // A page is cleared once the page before is sung (the first page: after the title).
        pageFloor[p] = p == 0 ? titleEnd + 1 : work.pageLastDue[p - 1] + 1;
        clearOf[p] = add(Job::Clear, work.pageFirstLine[p], work.clear, n - 1, pageFloor[p], pageFloor[p]);
    }
    // A row is drawn anew once the line it had is sung and its last syllable
    // moved out of its palette slot.
    auto sungBy = [&](int line) {
        const int si = work.lastOf[size_t(line)];
        int64_t at = layout.lines[size_t(line)].lastDue + 1;
        if (si >= 0 && !choices.direct[size_t(si)]) at += int64_t(work.sung[size_t(si)].size()) + 1;
        return at;
    };
    for (size_t li = 0; li < lineCount; ++li) {
        const int old = work.oldOnRow[li];
        const int64_t floor = std::max(old >= 0 ? sungBy(old) : 0, pageFloor[size_t(pageOf[li])] + 1);
        // A line stands on the screen by the time the line before it starts to be
        // sung (the first of a page a while before), so it can be read ahead; where
        // the room is not there, by its own first syllable.
        int64_t readBy = n - 1;
        if (!choices.unhurried[li]) {
            const ScreenLine& line = layout.lines[li];
            readBy =
                li > 0 && pageOf[li - 1] == pageOf[li] ? layout.lines[li - 1].firstDue : line.firstDue - kReadAhead;
            readBy = std::max(readBy, floor + int64_t(work.draw[li].size()));
            if (readBy >= line.firstDue) readBy = n - 1;
        }
        drawOf[li] = add(Job::Draw, int(li), work.draw[li], readBy, floor, floor);
        order(clearOf[size_t(pageOf[li])], drawOf[li]);
    }

    // Syllables. Those lit through a slot take the slots in turn.
    struct Lighting {
        int slot = -1;  // -1: flipped (direct), or nothing to light
        int prep = -1, fix = -1, reset = -1, direct = -1;
    };
    std::vector<Lighting> lighting(layout.syllables.size());
    std::array<int, 3> lastOfSlot = {-1, -1, -1};
    int slotTurn = 0, lit = 0;
    std::vector<bool> light(size_t(n), false);
    for (size_t si = 0; si < layout.syllables.size(); ++si) {
        const Syllable& syl = layout.syllables[si];
        const int64_t due = syl.due;
        if (due >= n) continue;
        ++lit;
        const std::vector<Packet>& sung = work.sung[si];
        if (sung.empty()) continue;  // no pixels of its own
        const int64_t tiles = int64_t(sung.size());
        Lighting& l = lighting[si];
        const bool viaSlot = !choices.direct[si] && due > titleEnd && (!taken[size_t(due)] || light[size_t(due)]);
        if (!viaSlot) {
            l.direct = add(Job::Direct, int(si), sung, due, 0, due - tiles + 1);
            order(drawOf[size_t(syl.line)], l.direct);
            continue;
        }
        const int slot = slotTurn;
        slotTurn = (slotTurn + 1) % 3;
        l.slot = slot;
        if (!light[size_t(due)]) {
            put(due, instruction(kInstrLoadHigh, {}));
            light[size_t(due)] = true;
            paletteAt.push_back(due);
        }
        l.prep = add(Job::Prep, int(si), work.prep[si][size_t(slot)], due - 1, 0, due - tiles);
        l.fix = add(Job::Fix, int(si), work.fix[si][size_t(slot)], n - 1, due + 1, due + 1);
        l.reset = add(Job::Reset, int(si), work.paletteLoad, n - 1, due + 1, due + 1);
        order(drawOf[size_t(syl.line)], l.prep);
        order(l.fix, l.reset);
        if (lastOfSlot[size_t(slot)] >= 0) order(lighting[size_t(lastOfSlot[size_t(slot)])].reset, l.prep);
        lastOfSlot[size_t(slot)] = int(si);
        // Moved to the sung colours before its row is drawn anew or its page cleared.
        const int next = nextOnRow[size_t(syl.line)];
        const size_t page = size_t(pageOf[size_t(syl.line)]);
        if (next >= 0)
            order(l.fix, drawOf[size_t(next)]);
        else if (page + 1 < pageCount)
            order(l.fix, clearOf[page + 1]);
    }

    // The sweep, from the last packet back.
    std::vector<std::pair<int64_t, int>> byDeadline, byFloor;  // (packet, group), latest first
    for (size_t i = 0; i < groups.size(); ++i) {
        const Group& g = groups[i];
        if (g.waiting == 0 && g.deadline >= 0) byDeadline.emplace_back(std::min(g.deadline, n - 1), int(i));
        byFloor.emplace_back(std::clamp<int64_t>(g.floor, 0, n - 1), int(i));
    }
    std::sort(byDeadline.rbegin(), byDeadline.rend());
    std::sort(byFloor.rbegin(), byFloor.rend());
    auto checked = [&](const Group& g) {
        if (g.kind == Job::Draw || g.kind == Job::Clear) return !choices.unchecked[size_t(g.owner)];
        return true;
    };
    std::priority_queue<std::pair<int64_t, int>> ready;    // by key
    std::priority_queue<std::pair<int64_t, int>> waiting;  // ready later: by deadline
    size_t nextDeadline = 0, nextFloor = 0;
    bool relaxing = false;
    for (int64_t t = n - 1; t >= 0; --t) {
        for (; nextDeadline < byDeadline.size() && byDeadline[nextDeadline].first == t; ++nextDeadline)
            ready.emplace(groups[size_t(byDeadline[nextDeadline].second)].key, byDeadline[nextDeadline].second);
        for (; !waiting.empty() && waiting.top().first >= t; waiting.pop())
            ready.emplace(groups[size_t(waiting.top().second)].key, waiting.top().second);
        auto done = [&](const Group& g, int64_t at) {
            for (int b : g.before)
                if (--groups[size_t(b)].waiting == 0) {
                    const Group& w = groups[size_t(b)];
                    if (w.deadline >= at - 1)
                        ready.emplace(w.key, b);
                    else if (w.deadline >= 0)
                        waiting.emplace(w.deadline, b);
                }
        };
        if (!taken[size_t(t)] && !ready.empty()) {
            const int i = ready.top().second;
            ready.pop();
            Group& g = groups[size_t(i)];
            put(t, (*g.packets)[size_t(--g.remaining)]);
            g.first = t;
            if (g.remaining > 0)
                ready.emplace(g.key, i);
            else
                done(g, t);
        }
        for (; nextFloor < byFloor.size() && byFloor[nextFloor].first == t; ++nextFloor) {
            const int i = byFloor[nextFloor].second;
            Group& g = groups[size_t(i)];
            if (g.remaining > 0 && checked(g) && failures != Failures::Ignore) {
                // A line late for being read ahead only needs a later deadline: the plan goes
                // on to find more such lines, and stops before anything a relaxed deadline may cure.
                const bool readAhead = g.kind == Job::Draw && g.deadline < n - 1;
                if (failures == Failures::First && !readAhead) {
                    if (!relaxing) result.failed.emplace_back(i, g.remaining);
                    return result;
                }
                relaxing = relaxing || readAhead;
                result.failed.emplace_back(i, g.remaining);
                g.remaining = 0;
                done(g, t);
            }
        }
    }
    if (!result.failed.empty()) return result;
    // What did not fit at all goes after its floor: it will be late.
    std::vector<bool> lineLate(lineCount, false);
    {
        int64_t scan = 4;
        for (Group& g : groups) {
            if (g.remaining == 0) continue;
            if (g.kind == Job::Draw) lineLate[size_t(g.owner)] = true;
            for (int k = 0; k < g.remaining; ++k) {
                int64_t at = std::max(scan, g.floor);
                while (at < n && taken[size_t(at)]) ++at;
                if (at >= n) break;
                put(at, (*g.packets)[size_t(k)]);
                if (g.first < 0 || at < g.first) g.first = at;
            }
        }
    }

    // Palette loads: each holds the slots' state at its time (a slot is on from its
    // syllable's packet until its reset).
    struct SlotUse {
        int64_t from = 0, until = 0;
    };
    std::array<std::vector<SlotUse>, 3> slotUses;
    for (size_t si = 0; si < lighting.size(); ++si) {
        const Lighting& l = lighting[si];
        if (l.slot < 0) continue;
        const int64_t until = l.reset >= 0 ? groups[size_t(l.reset)].first : n;
        slotUses[size_t(l.slot)].push_back({layout.syllables[si].due, until < 0 ? n : until});
        if (until >= 0) paletteAt.push_back(until);
    }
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

    // The report, from where the work went.
    int early = 0, late = 0;
    int64_t maxEarly = 0;
    for (size_t si = 0; si < lighting.size(); ++si) {
        const Lighting& l = lighting[si];
        const Syllable& syl = layout.syllables[si];
        if (syl.due >= n || (l.slot < 0 && l.direct < 0)) continue;
        // Lit after its time, or its line drawn anew or cleared before its time.
        bool isLate = lineLate[size_t(syl.line)];
        const int next = nextOnRow[size_t(syl.line)];
        const size_t page = size_t(pageOf[size_t(syl.line)]);
        const int after = next >= 0 ? drawOf[size_t(next)] : page + 1 < pageCount ? clearOf[page + 1] : -1;
        if (after >= 0 && groups[size_t(after)].first >= 0 && groups[size_t(after)].first <= syl.due) isLate = true;
        for (int g : {l.prep, l.direct})
            if (g >= 0 && groups[size_t(g)].remaining > 0) isLate = true;
        if (l.direct >= 0) {
            const Group& g = groups[size_t(l.direct)];
            if (g.first > syl.due)
                isLate = true;
            else if (syl.due - g.first > 1) {
                ++early;
                maxEarly = std::max(maxEarly, syl.due - g.first);
            }
        }
        late += isLate;
    }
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
    // Every syllable starts lit through a palette slot (exact, but twice the
    // packets). Where a plan fails, syllables are switched to flipping their
    // tiles until the work fits, those that stay on time first: a syllable of
    // one or two tiles, then the costliest.
    Choices choices;
    choices.direct.assign(layout.syllables.size(), false);
    choices.unchecked.assign(layout.lines.size(), false);
    choices.unhurried.assign(layout.lines.size(), false);
    const Work work = prepare(song, layout);
    std::vector<int64_t> tiles(layout.syllables.size(), 0);
    for (size_t si = 0; si < layout.syllables.size(); ++si) tiles[si] = int64_t(work.sung[si].size());
    // Each plan fixes the latest place that lacks room, so the next one sees the
    // relief; past a number of rounds (a long song over the bandwidth all along),
    // every place found is fixed at once.
    constexpr int kExactRounds = 48;
    const int rounds = int(layout.syllables.size() + 3 * layout.lines.size()) + 1;
    Plan best;
    int demoting = 0;  // rounds that lit syllables another way
    for (int round = 0;; ++round) {
        Plan p = plan(song, layout, work, choices,
                      round >= rounds           ? Failures::Ignore
                      : demoting < kExactRounds ? Failures::First
                                                : Failures::All);
        if (p.failed.empty()) {
            best = std::move(p);
            break;
        }
        bool demoted = false;
        for (const auto& [failed, lacking] : p.failed) {
            const Group& g = p.groups[size_t(failed)];
            // A line that cannot be drawn in time to be read ahead is drawn later first.
            if (g.kind == Job::Draw && g.deadline < int64_t(p.packets.size()) - 1 &&
                !choices.unhurried[size_t(g.owner)]) {
                choices.unhurried[size_t(g.owner)] = true;
                continue;
            }
            demoted = true;
            if (g.kind != Job::Draw && g.kind != Job::Clear) {
                choices.direct[size_t(g.owner)] = true;
                continue;
            }
            // A line's drawing (or its page's clearing) did not fit between the end of the
            // line it replaces and its first syllable: lighter work for the syllables there,
            // and if that is not enough, for those of the lines after it (their drawing and
            // lighting crowd it out too).
            int64_t saved = 0;
            for (size_t li = size_t(g.owner); li < layout.lines.size() && saved < lacking; ++li) {
                const int64_t from = g.floor,
                              to = li == size_t(g.owner) ? layout.lines[li].firstDue : layout.lines[li].lastDue;
                std::vector<size_t> there;
                for (size_t si = 0; si < layout.syllables.size(); ++si)
                    if (!choices.direct[si] && layout.syllables[si].due >= from && layout.syllables[si].due <= to)
                        there.push_back(si);
                std::stable_sort(there.begin(), there.end(), [&](size_t a, size_t b) {
                    const bool onTimeA = tiles[a] <= 2, onTimeB = tiles[b] <= 2;
                    if (onTimeA != onTimeB) return onTimeA;
                    return tiles[a] > tiles[b];
                });
                for (size_t si : there) {
                    if (saved >= lacking) break;
                    choices.direct[si] = true;
                    saved += tiles[si] + 2;
                }
            }
            if (saved == 0) choices.unchecked[size_t(g.owner)] = true;
        }
        demoting += demoted;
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
