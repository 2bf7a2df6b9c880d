#!/usr/bin/env python3
"""Writes a seed corpus for parser_fuzz into DIR, derived from files of the
repository, the same files every time:

  - every text of the model documents (the transcripts' models, the models
    the transcripts and the protocol fuzzer's seed sessions send inline, the
    XML reader's corpus): global and template declarations, parameters,
    instantiations, system lines and the labels of locations and edges,
    each as the part of the text the engine parses it as, in the syntax the
    session reads it in;
  - every whole model text of the load fuzzer's corpus;
  - every whole model text of old_syntax/ here, in the old syntax, which
    no session sends whole (a document's texts are parsed one by one);
  - every text of parts.txt here, as the part and in the syntax its
    header names: the parts no model above gives as such;
  - every query the transcripts and the seed sessions send.

A seed is the selector byte parser_fuzz reads (the entry point, the part and
the syntax) followed by the text, in a file named by the SHA-1 of its
contents; the same seed comes once.  DIR is created if it does not exist and
only files are added to it.

    tests/model/parser/fuzz/make_seeds.py DIR
    build-fuzz/bin/parser_fuzz -dict=tests/verifier/fuzz/xta.dict NEW_DIR DIR
"""
import argparse
import hashlib
import os
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..', '..'))
sys.dont_write_bytecode = True  # no cache beside the sources
sys.path.insert(0, os.path.join(ROOT, 'tests', 'server', 'fuzz'))
from transcript_input import TRANSCRIPTS, session_input  # noqa: E402
SESSIONS = os.path.join(ROOT, 'tests', 'server', 'fuzz', 'seeds')
XML_CORPUS = os.path.join(ROOT, 'tests', 'model', 'builders', 'corpus')
XTA_CORPUS = os.path.join(ROOT, 'tests', 'verifier', 'fuzz', 'corpus')
OLD_MODELS = os.path.join(HERE, 'old_syntax')
PARTS = os.path.join(HERE, 'parts.txt')

# The parts of a model text (ParsePart in src/model/parser/parser.h), as
# parser_fuzz takes them from the selector's low four bits.
S_XTA = 0
S_DECLARATION = 1
S_LOCAL_DECL = 2
S_INST = 3
S_SYSTEM = 4
S_PARAMETERS = 5
S_INVARIANT = 6
S_SELECT = 7
S_GUARD = 8
S_SYNC = 9
S_ASSIGN = 10
S_EXPRESSION = 11
S_EXPRESSION_LIST = 12
S_XTA_PROCESS = 14
S_PROBABILITY = 15
# Selector bits: a property instead of a model part; for a model part the
# old syntax, for a property the query extras.
PROPERTY = 0x80
OLD_SYNTAX = 0x40

LABEL_PARTS = {
    'invariant': S_INVARIANT,
    'select': S_SELECT,
    'guard': S_GUARD,
    'synchronisation': S_SYNC,
    'assignment': S_ASSIGN,
    'probability': S_PROBABILITY,
}


# The part names of parts.txt's headers.
PART_NAMES = {
    'xta': S_XTA,
    'declaration': S_DECLARATION,
    'local': S_LOCAL_DECL,
    'inst': S_INST,
    'system': S_SYSTEM,
    'parameters': S_PARAMETERS,
    'invariant': S_INVARIANT,
    'select': S_SELECT,
    'guard': S_GUARD,
    'sync': S_SYNC,
    'assign': S_ASSIGN,
    'expression': S_EXPRESSION,
    'expressions': S_EXPRESSION_LIST,
    'process': S_XTA_PROCESS,
    'probability': S_PROBABILITY,
}


def part_texts(text):
    """(selector, text) for every text of parts.txt: a line
    "%% SYNTAX PART" begins one, which runs to the next such line."""
    result = []
    current = None
    for line in text.split('\n'):
        if line.startswith('%% '):
            syntax, name = line[3:].split()
            if syntax not in ('old', 'new') or name not in PART_NAMES:
                raise ValueError('parts.txt: bad header %r' % line)
            current = [PART_NAMES[name] | (OLD_SYNTAX if syntax == 'old' else 0), []]
            result.append(current)
        elif current is not None:
            current[1].append(line)
    return [(selector, '\n'.join(lines).strip('\n') + '\n') for selector, lines in result]


def blocks(data):
    """The model documents and the queries of one session's input."""
    documents, queries = [], []
    lines = data.replace('\r', '').split('\n')
    i = 0
    while i < len(lines):
        command = lines[i]
        i += 1
        if command not in ('newXMLSystem2', 'newXMLSystem3', 'modelCheck'):
            continue
        # A block runs to a line "." that is not its first line.
        block = []
        while i < len(lines):
            if block and lines[i] == '.':
                i += 1
                break
            block.append(lines[i])
            i += 1
        text = '\n'.join(block)
        (queries if command == 'modelCheck' else documents).append(text)
    return documents, queries


def document_parts(text):
    """(part, text) for every text of a model document that the engine
    parses; nothing for a document that is not well formed."""
    try:
        root = ET.fromstring(text.encode('latin-1'))
    except (ET.ParseError, UnicodeEncodeError):
        return []
    parts = []

    def add(part, element):
        if element is not None and element.text:
            parts.append((part, element.text))

    for declaration in root.iter('declaration'):
        add(S_DECLARATION, declaration)
    for parameter in root.iter('parameter'):
        add(S_PARAMETERS, parameter)
    for instantiation in root.iter('instantiation'):
        add(S_INST, instantiation)
    for system in root.iter('system'):
        add(S_SYSTEM, system)
    for label in root.iter('label'):
        part = LABEL_PARTS.get(label.get('kind'))
        if part is not None:
            add(part, label)
    return parts


def read(path):
    with open(path, encoding='latin-1') as f:
        return f.read()


def files(directory, suffix):
    return [os.path.join(directory, name) for name in sorted(os.listdir(directory))
            if name.endswith(suffix)]


def seeds():
    """Every seed as bytes, in a fixed order."""
    documents = []  # (text, old syntax)
    queries = []
    for path in files(TRANSCRIPTS, '.txt') + files(SESSIONS, '.txt'):
        data, _, old_syntax = session_input(path)
        found, asked = blocks(data)
        documents += [(text, old_syntax) for text in found]
        queries += asked
    # Models no session sends are read in the default syntax.
    model_dir = os.path.join(TRANSCRIPTS, 'models')
    for directory in (model_dir, os.path.join(model_dir, 'limits'), XML_CORPUS):
        documents += [(read(path), False) for path in files(directory, '.xml')]

    result = []
    for text, old_syntax in documents:
        for part, part_text in document_parts(text):
            result.append(bytes([part | (OLD_SYNTAX if old_syntax else 0)]) + part_text.encode('utf-8'))
    for path in files(XTA_CORPUS, '.xta'):
        result.append(bytes([S_XTA]) + read(path).encode('latin-1'))
    for path in files(OLD_MODELS, '.xta'):
        result.append(bytes([S_XTA | OLD_SYNTAX]) + read(path).encode('latin-1'))
    for selector, text in part_texts(read(PARTS)):
        result.append(bytes([selector]) + text.encode('latin-1'))
    for query in queries:
        result.append(bytes([PROPERTY]) + query.encode('latin-1'))
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('directory', help='where the seeds go (created if missing)')
    args = parser.parse_args()
    os.makedirs(args.directory, exist_ok=True)
    written = set()
    for seed in seeds():
        name = hashlib.sha1(seed).hexdigest()
        if name in written:
            continue
        written.add(name)
        with open(os.path.join(args.directory, name), 'wb') as out:
            out.write(seed)
    print('%d seeds in %s' % (len(written), args.directory))


if __name__ == '__main__':
    sys.exit(main())
