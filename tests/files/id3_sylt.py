#!/usr/bin/python3
"""The ID3v2 lyrics of an MP3 through mutagen, for the editor's tests.

  id3_sylt.py read PATH    prints JSON: tag size, TIT2, SYLT frames (format,
                           type, [text, time] pairs) and USLT texts
  id3_sylt.py write PATH   adds a SYLT frame of two lines (ms times) to PATH
"""
import json
import sys

from mutagen.id3 import ID3, SYLT, Encoding

cmd, path = sys.argv[1], sys.argv[2]
if cmd == 'read':
    tag = ID3(path)
    print(json.dumps({
        'size': tag.size,
        'title': str(tag.get('TIT2', '')),
        'sylt': [{'format': f.format, 'type': f.type, 'lang': f.lang, 'text': [[t, ms] for t, ms in f.text]}
                 for f in tag.getall('SYLT')],
        'uslt': [f.text for f in tag.getall('USLT')],
    }, ensure_ascii=False))
elif cmd == 'write':
    tag = ID3(path)
    tag.add(SYLT(encoding=Encoding.UTF8, lang='rus', format=2, type=1, desc='',
                 text=[('Ой', 1500), (' то', 1820), ('\nне', 4000), (' ве', 4410), ('чер', 4700)]))
    tag.save(path, v2_version=4)
