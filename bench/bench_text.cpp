// Prints one figure a line as "name: value unit".
#include "TorfoForm.h"
#include "oxtbuilder.h"
#include "spellcheck.h"
#include "spelldictionaries.h"
#include "syllables.h"
#include "textcleanup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const QString kRuAff = QStringLiteral("/usr/share/hunspell/ru_RU.aff");
const QString kRuDic = QStringLiteral("/usr/share/hunspell/ru_RU.dic");
const QString kEnAff = QStringLiteral("/usr/share/hunspell/en_US.aff");
const QString kEnDic = QStringLiteral("/usr/share/hunspell/en_US.dic");

void print(const char* name, double value, const char* unit) { std::printf("%s: %.3f %s\n", name, value, unit); }

// Median of several runs, in milliseconds.
double medianMs(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        // prepare runs outside the timed span, so resetting inputs adds nothing to the figure;
        // with 9 runs the sorted index 9/2 = 4 is the exact middle sample.
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        t.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

QStringList lyricLines(int n) {
    static const QStringList words = {"Белый", "снег",     "лежит", "на",       "крыше,", "и",   "тихо", "падает", "с",
                                      "неба",  "звёздный", "свет",  "(припев)", "как-то", "раз", "мы",   "пели"};
    // The fixed seed gives the same text on every run of the program.
    QRandomGenerator rng(7);
    QStringList lines;
    for (int i = 0; i < n; ++i) {
        QString l;
        // bounded(5) yields 0..4, so a line has 4 to 8 words, each followed by a space.
        const int count = 4 + int(rng.bounded(5));
        for (int w = 0; w < count; ++w) l += words[int(rng.bounded(qsizetype(words.size())))] + u' ';
        lines << l;
    }
    return lines;
}

// Words of the Russian dictionary that it accepts on their own.
QStringList knownRussianWords(const SpellDictionary& ru, int n) {
    QFile f(kRuDic);
    // An unreadable file gives an empty list.
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QStringList all = QString::fromUtf8(f.readAll()).split(u'\n');
    QRandomGenerator rng(11);
    QStringList out;
    while (out.size() < n) {
        // Index 1..size-2 skips the first line, which in the hunspell .dic format holds the entry
        // count, and the last split element, which is empty when the file ends in a newline;
        // section(u'/', 0, 0) drops the affix flags after the slash.
        QString w = all[1 + int(rng.bounded(qsizetype(all.size() - 2)))].section(u'/', 0, 0).trimmed();
        // Keeps lower-case words of 3 to 10 letters that ru accepts; picks are with replacement,
        // so duplicates can occur.
        if (w.size() < 3 || w.size() > 10 || !w[0].isLower() || !ru.Spell(w)) continue;
        out << w;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // An explicit QT_QPA_PLATFORM still wins; otherwise the offscreen platform lets the benchmark
    // run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Clean-up and division of a 5 000-line text.
    const QStringList text = lyricLines(5000);
    // Each run's prepare step rebuilds the pane from text, so every timed pass edits the same
    // untouched 5000 lines rather than the previous pass's output.
    StringListLines pane;
    print("special_chars_5000_lines",
          medianMs(
              9, [&] { pane = StringListLines(text); }, [&] { textcleanup::delBadChars(pane); }),
          "ms");
    print("split_long_lines_5000_lines",
          medianMs(
              9, [&] { pane = StringListLines(text); }, [&] { textcleanup::cropLongLines(pane); }),
          "ms");
    print(
        "syllable_division_5000_lines",
        medianMs(
            9, [&] { pane = StringListLines(text); }, [&] { syllables::divideText(pane, syllables::Mode::Ordinary); }),
        "ms");
    print("syllable_division_sonar_5000_lines",
          medianMs(
              9, [&] { pane = StringListLines(text); }, [&] { syllables::divideText(pane, syllables::Mode::Sonar); }),
          "ms");

    // Exits with status 0 after the text figures, so a machine without these dictionaries still
    // finishes.
    if (!QFile::exists(kRuAff) || !QFile::exists(kEnAff)) {
        std::fprintf(stderr, "hunspell-ru / hunspell-en-us missing: dictionary figures skipped\n");
        return 0;
    }

    // Discovery of a folder with 10 archives (5 Russian, 5 English).
    QTemporaryDir dir;
    for (int i = 0; i < 10; ++i) {
        const bool ru = i % 2 == 0;
        oxtbuilder::writeDictionaryOxt(dir.filePath(QStringLiteral("dict%1.oxt").arg(i)), ru ? kRuAff : kEnAff,
                                       ru ? kRuDic : kEnDic, ru ? "ru-RU" : "en-US", "1.0",
                                       QStringLiteral("Словарь %1").arg(i));
    }
    // found keeps the last run's count; a fresh SpellDictionaries per run makes each run do the
    // full discovery.
    int found = 0;
    print("discovery_10_archives",
          medianMs(
              5, [] {},
              [&] {
                  SpellDictionaries d;
                  found = d.ReadFolder(dir.path());
              }),
          "ms");
    print("discovery_10_archives_found", found, "dictionaries");

    SpellDictionaries dicts;
    dicts.ReadFolder(dir.path());
    // Only entry 0 is active, so the single timed load covers just that dictionary, which the rest
    // of main uses as the Russian one.
    dicts.dictionary(0).active = true;
    QElapsedTimer t;
    t.start();
    dicts.UpdateAndLoadDictionaries();
    print("load_russian_dictionary_from_archive", double(t.nsecsElapsed()) / 1e6, "ms");
    const SpellDictionary& ru = dicts.dictionary(0);

    // The dialog's start-up: discovery and loading the chosen dictionary, on the
    // GUI thread, and with the load on a worker (what the GUI thread then spends).
    {
        // Each block builds and destroys its own editor, pane and form at its closing brace, so
        // the second start-up does not reuse what the first loaded.
        QPlainTextEdit edit;
        PlainTextSpellPane p(&edit);
        TorfoForm form(&p);
        t.restart();
        form.startUp(dir.path(), 0, {});
        print("spell_dialog_startup_blocking", double(t.nsecsElapsed()) / 1e6, "ms");
    }
    {
        QPlainTextEdit edit;
        PlainTextSpellPane p(&edit);
        TorfoForm form(&p);
        t.restart();
        // The extra true argument requests the background load; the next figure is only the time
        // startUp holds the GUI thread.
        form.startUp(dir.path(), 0, {}, true);
        print("spell_dialog_startup_gui_thread_with_background_load", double(t.nsecsElapsed()) / 1e6, "ms");
        while (form.isLoading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Timed from the same restart, so it includes the part printed above; the loop pumps
        // events in slices of at most 5 ms until loading ends.
        print("spell_dialog_background_load_ready_after", double(t.nsecsElapsed()) / 1e6, "ms");
    }

    // A 300-line lyric of 1 500 words, 60 of them unknown, in the text pane.
    const QStringList known = knownRussianWords(ru, 1440);
    QStringList unknownWords;
    QRandomGenerator rng(5);
    while (unknownWords.size() < 60) {
        QString w = known[int(rng.bounded(qsizetype(known.size())))];
        // Inserts "ъщ" at a position from 1 to size-1, never first; a word is kept only if the
        // dictionary rejects it.
        w.insert(1 + int(rng.bounded(qsizetype(w.size() - 1))), QStringLiteral("ъщ"));
        if (!ru.Spell(w)) unknownWords << w;
    }
    QStringList all = known + unknownWords;
    std::shuffle(all.begin(), all.end(), std::mt19937(3));
    QString lyric;
    // A newline follows every fifth word, e.g. i = 4 ends the first line.
    for (int i = 0; i < all.size(); ++i) lyric += all[i] + ((i + 1) % 5 == 0 ? u'\n' : u' ');

    QPlainTextEdit edit;
    PlainTextSpellPane spellPane(&edit);
    spellcheck::DictionaryChecker checker(ru);
    spellcheck::OrfoCheck check;
    int marked = 0;
    // Scan and red marks; the first word's suggestions follow from the event loop.
    const double firstMark = medianMs(
        5, [&] { edit.setPlainText(lyric); }, [&] { marked = check.scan(spellPane, checker); });
    // prepare resets the text each run, so every scan starts from an unmarked pane; marked holds
    // the last run's count.
    print("scan_300_lines_to_first_marked_word", firstMark, "ms");
    t.restart();
    check.currentSuggestions(checker);
    print("first_word_suggestions_after_marks", double(t.nsecsElapsed()) / 1e6, "ms");
    print("scan_300_lines_unknown_words", marked, "words");
    print("scan_300_lines_words", all.size(), "words");

    double suggestTotal = 0;
    // Mean of single timings over the first 10 of the 60 unknown words; the result list is created
    // before each timer restart.
    for (int i = 0; i < 10; ++i) {
        QStringList s;
        t.restart();
        ru.Suggest(unknownWords[i], s);
        suggestTotal += double(t.nsecsElapsed()) / 1e6;
    }
    print("suggest_one_unknown_word_mean", suggestTotal / 10, "ms");
    return 0;
}
