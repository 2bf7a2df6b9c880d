#!/usr/bin/env python3
"""Writes the seed corpus of protocol_fuzz: the input of every transcript
session as one corpus file, its first byte naming the seed model that the
session loads first (0 when it loads none of them).  The sessions in seeds/
(the transcripts' input lines alone, no answers) join them: they reach what
no transcript needs to show, such as every query kind under every option.

    tests/server/fuzz/make_corpus.py   (from anywhere; rewrites corpus/)
"""
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
TRANSCRIPTS = os.path.join(HERE, '..', 'transcripts')
SEEDS = os.path.join(HERE, 'seeds')
CORPUS = os.path.join(HERE, 'corpus')
# The order of MODEL_FILES in protocol_fuzz.cpp.
MODELS = ['m1.xml', 'handshake.xml', 'array_cells.xml', 'lasso.xml',
          'symmetric_fischer.xml', 'windows.xml', 'evaluation.xml',
          'clock_difference.xml']


def unescape(text):
    def one(m):
        c = m.group(1)
        if c.startswith('x'):
            return chr(int(c[1:], 16))
        return {'r': '\r', 'n': '\n', 't': '\t', '\\': '\\'}[c]
    return re.sub(r'\\(x[0-9a-fA-F]{2}|[rnt\\])', one, text)


def session(path):
    data = ''
    first_model = None
    with open(path, encoding='latin-1') as f:
        for line in f.read().split('\n'):
            if line.startswith('>|'):
                data += unescape(line[3:])
            elif line.startswith('>@'):
                name = line[3:]
                if first_model is None:
                    first_model = os.path.basename(name)
                with open(os.path.join(TRANSCRIPTS, name), encoding='latin-1') as m:
                    data += m.read()
            elif line.startswith('>'):
                data += unescape(line[2:]) + '\n'
    return data, first_model


def main():
    os.makedirs(CORPUS, exist_ok=True)
    for old in os.listdir(CORPUS):
        os.remove(os.path.join(CORPUS, old))
    sessions = [(TRANSCRIPTS, name) for name in sorted(os.listdir(TRANSCRIPTS))]
    sessions += [(SEEDS, name) for name in sorted(os.listdir(SEEDS))]
    for directory, name in sessions:
        if not name.endswith('.txt'):
            continue
        data, model = session(os.path.join(directory, name))
        index = MODELS.index(model) if model in MODELS else 0
        with open(os.path.join(CORPUS, name[:-4]), 'wb') as out:
            out.write(bytes([index]) + data.encode('latin-1'))


main()
