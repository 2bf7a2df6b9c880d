#!/usr/bin/env python3
"""Writes the seed corpus of protocol_fuzz: the input of every transcript
session as one corpus file, its first byte naming the seed model that the
session loads first (0 when it loads none of them).  The sessions in seeds/
(the transcripts' input lines alone, no answers) join them: they reach what
no transcript needs to show, such as every query kind under every option.

    tests/server/fuzz/make_corpus.py   (from anywhere; rewrites corpus/)
"""
import os
import sys

sys.dont_write_bytecode = True  # no cache beside the sources
from transcript_input import TRANSCRIPTS, session_input  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, 'seeds')
CORPUS = os.path.join(HERE, 'corpus')
# The order of MODEL_FILES in protocol_fuzz.cpp.
MODELS = ['m1.xml', 'handshake.xml', 'array_cells.xml', 'lasso.xml',
          'symmetric_fischer.xml', 'windows.xml', 'evaluation.xml',
          'clock_difference.xml']


def main():
    os.makedirs(CORPUS, exist_ok=True)
    for old in os.listdir(CORPUS):
        os.remove(os.path.join(CORPUS, old))
    sessions = [(TRANSCRIPTS, name) for name in sorted(os.listdir(TRANSCRIPTS))]
    sessions += [(SEEDS, name) for name in sorted(os.listdir(SEEDS))]
    for directory, name in sessions:
        if not name.endswith('.txt'):
            continue
        data, model, _ = session_input(os.path.join(directory, name))
        index = MODELS.index(model) if model in MODELS else 0
        with open(os.path.join(CORPUS, name[:-4]), 'wb') as out:
            out.write(bytes([index]) + data.encode('latin-1'))


main()
