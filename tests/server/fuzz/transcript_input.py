"""What a session of the protocol transcripts (tests/server/transcripts)
sends to the engine, for the scripts that derive fuzz corpora from the
sessions: make_corpus.py here and tests/model/parser/fuzz/make_seeds.py."""
import os
import re

TRANSCRIPTS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..',
                                            'transcripts'))


def unescape(text):
    def one(m):
        c = m.group(1)
        if c.startswith('x'):
            return chr(int(c[1:], 16))
        return {'r': '\r', 'n': '\n', 't': '\t', '\\': '\\'}[c]
    return re.sub(r'\\(x[0-9a-fA-F]{2}|[rnt\\])', one, text)


def session_input(path):
    """The bytes the session at path sends (as latin-1 text), the file name
    of the first model it loads from a file (None if it loads none that
    way), and whether the engine reads its models in the old syntax."""
    data = ''
    first_model = None
    old_syntax = False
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
            elif re.match(r'env\b.*\bVESKAR_OLD_SYNTAX=', line):
                old_syntax = True
    return data, first_model, old_syntax
