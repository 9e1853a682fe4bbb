// Reads the editor's exports with readers written by others and prints what
// they saw as JSON. The job (argument 1, a JSON file):
//   { "ttml": path, "times": [seconds...], "lrc": path, "elrc": path }
// Output: { "imsc": [[texts shown at times[i]]...], "amll": [lines...],
//           "lrc": [lines...], "elrc": [lines...] } for the parts asked.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

const require = createRequire(import.meta.url);
const job = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const out = {};

if (job.ttml) {
    const ttml = readFileSync(job.ttml, 'utf8');
    // imsc's main module loads its HTML renderer, which needs a browser: the
    // document reader and the ISD generator are all a timing check needs.
    const imscDoc = require('imsc/src/main/js/doc.js');
    const imscIsd = require('imsc/src/main/js/isd.js');
    const errors = [];
    const doc = imscDoc.fromXML(ttml, { warn: (m) => errors.push(String(m)), error: (m) => errors.push(String(m)),
                                        fatal: (m) => { throw new Error(String(m)); } });
    const shown = (node, acc) => {
        if (node.kind === 'span' && typeof node.text === 'string') acc.push(node.text);
        for (const c of node.contents || []) shown(c, acc);
        return acc;
    };
    out.imsc = (job.times || []).map((t) => shown(imscIsd.generateISD(doc, t), []));
    out.imscErrors = errors;

    // The Apple-Music-like lyric reader wants a DOM parser, which Node has not.
    const { DOMParser } = require('@xmldom/xmldom');
    globalThis.DOMParser = DOMParser;
    const { parseTTML } = await import('@applemusic-like-lyrics/lyric');
    out.amll = parseTTML(ttml).lines.map((l) => ({
        text: (l.words || []).map((w) => w.word + (w.endsWithSpace ? ' ' : '')).join('').trim(),
        startTime: l.startTime,
        endTime: l.endTime,
        words: (l.words || []).map((w) => ({ text: w.word, startTime: w.startTime, endTime: w.endTime })),
    }));
}

if (job.lrc || job.elrc) {
    const clrc = require('clrc');
    if (job.lrc) {
        out.lrc = clrc.parse(readFileSync(job.lrc, 'utf8')).filter((l) => l.type === 'lyric')
            .map((l) => ({ startTime: l.startMillisecond, text: l.content }));
    }
    if (job.elrc) {
        out.elrc = clrc.parseEnhanced(readFileSync(job.elrc, 'utf8')).filter((l) => l.type === 'enhanced_lyric' || l.type === 'lyric')
            .map((l) => ({ startTime: l.startMillisecond, text: l.content,
                           words: (l.words || []).map((w) => ({ startTime: w.startMillisecond, text: w.content })) }));
    }
}

process.stdout.write(JSON.stringify(out));
