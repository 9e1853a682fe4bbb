#!/usr/bin/python3
"""Writes MIDI karaoke files with mido and prints, for every syllable event,
the time mido itself gives it (its own tempo map walk), as
"file<TAB>ms<TAB>text" lines: the truth the editor's MIDI reader is held to.

Usage: make_kar_fixtures.py OUTDIR
"""
import sys

import mido

out = sys.argv[1]


def meta_times(path, kind, charset):
    """(ms, text) of every meta event of the kind, timed by mido's playback walk."""
    mid = mido.MidiFile(path, charset=charset)
    now = 0.0
    found = []
    for msg in mid:  # merged tracks, msg.time in seconds with every tempo applied
        now += msg.time
        if msg.is_meta and msg.type == kind:
            found.append((now * 1000.0, msg.text))
    return found


def karaoke_file(path, charset, lines):
    """Format 1: tempo track, a note track, a words track of text events."""
    mid = mido.MidiFile(type=1, ticks_per_beat=480, charset=charset)
    tempo = mido.MidiTrack()
    # Tempo changes inside the song: 120, then 90 (at tick 1920), then 150.5 bpm.
    tempo.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
    tempo.append(mido.MetaMessage('set_tempo', tempo=666667, time=1920))
    tempo.append(mido.MetaMessage('set_tempo', tempo=398671, time=2400))
    tempo.append(mido.MetaMessage('end_of_track', time=0))
    notes = mido.MidiTrack()
    notes.append(mido.MetaMessage('track_name', name='Melody', time=0))
    for i in range(40):
        notes.append(mido.Message('note_on', note=60 + i % 12, velocity=90, time=0 if i == 0 else 120))
        notes.append(mido.Message('note_off', note=60 + i % 12, velocity=0, time=120))
        notes.append(mido.Message('control_change', control=7, value=100, time=0))
        notes.append(mido.Message('program_change', program=5, time=0))
    words = mido.MidiTrack()
    words.append(mido.MetaMessage('track_name', name='Words', time=0))
    for header in ['@KMIDI KARAOKE FILE', '@V0100', '@LENGL', '@T' + lines[0], '@TArtist', '@IMade for a test']:
        words.append(mido.MetaMessage('text', text=header, time=0))
    tick = 0
    for text, at in lines[1]:
        words.append(mido.MetaMessage('text', text=text, time=at - tick))
        tick = at
    words.append(mido.MetaMessage('end_of_track', time=0))
    mid.tracks += [tempo, notes, words]
    mid.save(path)


def lyric_file(path):
    """Format 0, lyric events with CR line ends, UTF-8, a tempo change."""
    mid = mido.MidiFile(type=0, ticks_per_beat=96, charset='utf-8')
    t = mido.MidiTrack()
    t.append(mido.MetaMessage('set_tempo', tempo=600000, time=0))
    items = [('Жи', 96), ('ли ', 48), ('бы\r', 48), ('мы ', 200), ('вме', 30), ('сте\r', 30)]
    for i, (text, delta) in enumerate(items):
        t.append(mido.MetaMessage('lyrics', text=text, time=delta))
        if i == 2:
            t.append(mido.MetaMessage('set_tempo', tempo=300000, time=10))
    t.append(mido.MetaMessage('end_of_track', time=0))
    mid.tracks.append(t)
    mid.save(path)


kar_lines = ('Песня', [('\\Ка', 100), ('ра', 400), ('о', 700), ('ке ', 1000), ('по', 1500), ('ём', 1919),
                       ('/Мы ', 1920), ('по', 2300), ('ём', 2600), ('\\вме', 3000), ('сте', 4000)])
karaoke_file(out + '/cyrillic.kar', 'cp1251', kar_lines)
latin = ('Song', [('\\Hel', 0), ('lo ', 240), ('world', 480), ('/Se', 2000), ('cond ', 2100), ('line', 2500)])
karaoke_file(out + '/latin.kar', 'latin1', latin)
lyric_file(out + '/lyrics.mid')

for name, kind, charset in [('cyrillic.kar', 'text', 'cp1251'), ('latin.kar', 'text', 'latin1'),
                            ('lyrics.mid', 'lyrics', 'utf-8')]:
    for ms, text in meta_times(out + '/' + name, kind, charset):
        if text.startswith('@'):
            continue
        print('%s\t%.3f\t%s' % (name, ms, text.replace('\r', '\\r')))
