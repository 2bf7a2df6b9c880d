#!/usr/bin/env python3
"""Model documents as editors write them, loaded over the protocol.

Each draw takes one of a few small networks and writes it twice: plainly
(one line per text, entities only where XML needs them) and the way an
editor or a hand edit leaves it: CRLF line ends, tabs, UTF-8 in comments,
an XML declaration and a document type, comments and processing
instructions between elements, attributes in any order with either
quote and attributes the reader does not look at, texts spread over
lines with blanks and tabs, long lines, characters written as entities or
character references, parts of texts in CDATA sections, comments inside
texts.  Then:

  - the decorated document must load as the plain one does: the same
    description (variables, clocks, processes, parameters, edges) and as
    many warnings, and a query or two must get the same verdicts;
  - with one fault put into one text (a name nobody declared, a byte the
    scanner knows no token for, a carriage return alone, a location or
    template name that is no identifier), the load must be rejected and
    its first error must name the element's path and the fault's line
    and columns within the element's text as the engine reads it
    (entities decoded, a CRLF pair one line break, columns in bytes,
    the end column one past the last byte).

    tests/server/fuzz/editor_documents.py [-v] SERVER COUNT SEED

Prints every disagreement (seed, kind, what was expected and what came)
and exits with status 1 when there was one.  The same SEED draws the
same documents.
"""
import random
import re
import subprocess
import sys

# ---------------------------------------------------------------------------
# The networks.  Texts are token lists: a string is a token, None a place
# where blanks, line breaks and comments may go.  An identifier token that
# a fault may replace is written as ('id', name).

def toks(text):
    """Splits a one-line text at blanks into tokens with gaps between."""
    out = []
    for word in text.split(' '):
        if out:
            out.append(None)
        for piece in re.split(r'(@[A-Za-z_][A-Za-z0-9_]*|⟦[^⟧]*⟧)', word):
            if piece.startswith('@'):
                out.append(('id', piece[1:]))
            elif piece.startswith('⟦'):
                out.append(('mark', piece[1:-1]))
            elif piece:
                out.append(piece)
    return out


NETWORKS = [
    {
        'declaration': ['const int N = 3;', 'int v = 0;', 'clock x, y;', 'chan c;', 'int a[N];',
                        'int f(int k) { return @k + 1; }'],
        'templates': [
            {'name': 'P', 'parameter': 'const int id', 'declaration': ['int w;'],
             'locations': [('A', 'x <= 5', None), ('B', None, None), ('C', None, 'committed')],
             'init': 0,
             'edges': [(0, 1, [('select', 'i : int[0,2]'), ('guard', '@x >= 2 && @v < N'),
                               ('synchronisation', 'c!'), ('assignment', '@v = f(@i) % N, a[@id] = @i')]),
                       (1, 2, [('guard', '@y > 1'), ('assignment', '@w = (@w + 1) % 3')]),
                       (2, 0, [('assignment', '@x = 0')])]},
            {'name': 'Q', 'parameter': None, 'declaration': [],
             'locations': [('Q0', None, None)], 'init': 0,
             'edges': [(0, 0, [('synchronisation', 'c?'), ('assignment', '@y = 0')])]},
        ],
        'system': ['P1 = P(1);', 'P2 = P(2);', 'system P1, P2, Q;'],
        'queries': ['E<> P1.C', 'A[] v < N', 'E<> a[1] == 2 && a[2] == 1', 'A[] not deadlock'],
    },
    {
        'declaration': ['int[0,4] n;', 'bool done = false;', 'clock t;', 'broadcast chan go;'],
        'templates': [
            {'name': 'Worker', 'parameter': 'int[0,4] &cnt', 'declaration': ['clock z;'],
             'locations': [('Idle', None, None), ('Busy', 'z <= 3', None), ('Done', None, 'urgent')],
             'init': 0,
             'edges': [(0, 1, [('synchronisation', 'go?'), ('assignment', '@z = 0')]),
                       (1, 2, [('guard', '@z >= 1 && @cnt < 4'), ('assignment', '@cnt++')]),
                       (2, 0, [('guard', '!@done')])]},
            {'name': 'Boss', 'parameter': None, 'declaration': [],
             'locations': [('S', '@t <= 2', None), ('E', None, None)], 'init': 0,
             'edges': [(0, 0, [('guard', '@t >= 1'), ('synchronisation', 'go!'), ('assignment', '@t = 0')]),
                       (0, 1, [('guard', '@n >= 3'), ('assignment', '@done = true')])]},
        ],
        'system': ['W1 = Worker(n);', 'W2 = Worker(n);', 'system Boss, W1, W2;'],
        'queries': ['E<> Boss.E', 'A[] n <= 4', 'E<> W1.Done and W2.Busy', 'sup: n'],
    },
    {
        'declaration': ['typedef int[0,2] id_t;', 'int turn;', 'meta int m;', 'const int K = 2;',
                        'bool free() { return @turn == 0 || @K < 0; }'],
        'templates': [
            {'name': 'Proc', 'parameter': 'const id_t pid', 'declaration': ['clock x;', 'int k = 0;', 'int next(int j) { int r = @j + 1; return @r % 3; }'],
             'locations': [('Req', 'x <= K', None), ('Wait', None, None), ('Crit', 'x <= 4', None)],
             'init': 0,
             'edges': [(0, 1, [('guard', '@turn == 0'), ('assignment', '@x = 0, @turn = @pid + 1')]),
                       (1, 2, [('guard', '@x > K && @turn == @pid + 1'), ('assignment', '@k = (@k + 1) % 3')]),
                       (2, 0, [('assignment', '@turn = 0, @m = @pid')])]},
        ],
        'system': ['system Proc;'],
        'queries': ['A[] Proc(0).Crit + Proc(1).Crit + Proc(2).Crit <= 1', 'E<> Proc(1).Crit',
                    'E<> Proc(2).k == 2'],
    },
]

# Comments an editor or a person leaves, UTF-8 among them.
LINE_COMMENTS = ['// note', '// Grüße, ça va', '// → next step ✓', '// 温度', '//\ttab\tinside', '// ' + 'x' * 300]
BLOCK_COMMENTS = ['/* ünïcödé */', '/* two\nlines ✓ */', '/**/', '/* a * b / c */', '/* \t */']
XML_COMMENTS = ['<!-- edited -->', '<!-- ✓ Größe -->', '<!--\n  layout\n-->', '<!---->']
PIS = ['<?editor layout="auto"?>', '<?page 3?>', '<?x?>']


def gap(rng, in_declaration):
    """A gap between tokens as decoded text: blanks, tabs, line breaks (the
    pair CR LF as one), comments."""
    choice = rng.random()
    if choice < 0.45:
        return ' '
    if choice < 0.6:
        return rng.choice(['\t', ' \t ', '  ', '\t\t'])
    if choice < 0.75:
        return rng.choice(['\n', '\n\t', '\r\n', '\r\n  ', '\n\n\t\t'])
    if choice < 0.9:
        return ' ' + rng.choice(BLOCK_COMMENTS) + rng.choice([' ', '\t', '\n'])
    if choice < 0.93:
        # A long line.
        return rng.choice([' ' * 700, ' /* %s */ ' % ('long ' * 400), '\t' * 90])
    if in_declaration:
        return ' ' + rng.choice(LINE_COMMENTS) + rng.choice(['\n', '\r\n']) + rng.choice(['', '\t'])
    return ' '


class Text:
    """A decoded element text with the byte offsets of its identifier
    tokens, as the engine reads it."""

    def __init__(self):
        self.parts = []
        self.ids = []  # (offset, name)
        self.marks = []  # (offset, text)

    def add(self, s):
        self.parts.append(s)

    def length(self):
        return sum(len(p.encode('utf-8')) for p in self.parts)

    def add_id(self, name):
        self.ids.append((self.length(), name))
        self.parts.append(name)

    def add_mark(self, s):
        self.marks.append((self.length(), s))
        self.parts.append(s)

    def value(self):
        return ''.join(self.parts)


def lay_out(token_lists, rng, decorated, in_declaration):
    """Joins token lists (one per line of the plain text) into a Text."""
    text = Text()
    if decorated and rng.random() < 0.3:
        text.add(rng.choice(['\n\t', '\r\n\t\t', ' ', '\n']))
    for n, line in enumerate(token_lists):
        if n:
            if decorated and rng.random() < 0.2:
                # A long line: the next declaration after many blanks.
                text.add(' ' * rng.choice([200, 3000]))
            else:
                text.add(gap(rng, in_declaration) if decorated and rng.random() < 0.3 else '\n')
                if decorated and rng.random() < 0.3:
                    text.add('\t')
        for tok in line:
            if tok is None:
                text.add(gap(rng, in_declaration) if decorated else ' ')
            elif isinstance(tok, tuple) and tok[0] == 'id':
                text.add_id(tok[1])
            elif isinstance(tok, tuple):
                text.add_mark(tok[1])
            else:
                text.add(tok)
    if decorated and rng.random() < 0.3:
        text.add(rng.choice(['\n', '\r\n', '\t', ' ' + rng.choice(BLOCK_COMMENTS)]))
    return text


# ---------------------------------------------------------------------------
# Writing a decoded text as XML character data.

ESCAPES = {'<': ['&lt;', '&#60;', '&#x3C;', '&#x3c;'], '>': ['&gt;', '>', '&#62;', '&#x3E;'],
           '&': ['&amp;', '&#38;', '&#x26;'], '"': ['"', '&quot;', '&#34;'], "'": ["'", '&apos;', '&#39;']}


def encode_text(value, rng, decorated):
    """XML for a decoded text; in a decorated document parts go into CDATA
    sections and characters into references now and then.  A CR is always
    written as a reference (the protocol drops literal ones)."""
    out = []
    i = 0
    while i < len(value):
        if decorated and rng.random() < 0.05:
            # A CDATA section over the next few characters, not over a CR.
            j = min(len(value), i + rng.randint(1, 12))
            chunk = value[i:j]
            if '\r' not in chunk and ']]>' not in chunk and not chunk.endswith(']') and not chunk.endswith(']]'):
                out.append('<![CDATA[' + chunk + ']]>')
                i = j
                continue
        c = value[i]
        if c == '\r':
            out.append(rng.choice(['&#13;', '&#xD;', '&#xd;']) if decorated else '&#13;')
        elif c in ESCAPES:
            out.append(rng.choice(ESCAPES[c]) if decorated else ESCAPES[c][0])
        elif decorated and rng.random() < 0.03 and c not in '\n':
            out.append(rng.choice(['&#%d;' % ord(c), '&#x%X;' % ord(c), '&#x%x;' % ord(c)]))
        else:
            out.append(c)
        i += 1
    return ''.join(out)


def comment_in_text(value, rng):
    """Puts an XML comment into a text at a blank; the engine reads it as
    blanks of its length.  Returns (xml piece before, comment, decoded value
    with the comment's place as the engine reads it)."""
    spots = []
    i, state = 0, None
    while i < len(value):
        if state is None and value.startswith('//', i):
            state = 'line'
        elif state is None and value.startswith('/*', i):
            state, i = 'block', i + 1
        elif state == 'line' and value[i] == '\n':
            state = None
        elif state == 'block' and value.startswith('*/', i):
            state, i = None, i + 1
        elif state is None and value[i] == ' ':
            spots.append(i)
        i += 1
    if not spots:
        return None
    i = rng.choice(spots)
    body = rng.choice([' edited ', ' ✓ ', '\n old guard \n', ''])
    comment = '<!--' + body + '-->'
    read_as = ''.join('\n' if ch == '\n' else ' ' * len(ch.encode('utf-8')) for ch in comment)
    return i, comment, read_as


# ---------------------------------------------------------------------------
# Documents.

class Document:
    def __init__(self):
        self.texts = {}  # path -> decoded text as the engine reads it (a str of bytes as latin-1)
        self.ids = {}    # path -> [(offset, name)]
        self.xml = []


def attr_list(pairs, rng, decorated):
    if decorated:
        pairs = list(pairs)
        rng.shuffle(pairs)
        out = []
        for k, v in pairs:
            q = rng.choice(['"', "'"])
            value = v.replace('&', '&amp;').replace('<', '&lt;').replace(q, '&quot;' if q == '"' else '&apos;')
            out.append('%s%s=%s%s%s' % (rng.choice([' ', '\t', '\n ', '  ']), k, q, value, q))
        return ''.join(out)
    return ''.join(' %s="%s"' % (k, v) for k, v in pairs)


def build(network, rng, decorated, fault=None):
    """Writes the network; returns (xml text, Document).  fault, when
    given, is (kind, index) and changes one text."""
    doc = Document()
    layout = rng.random() < 0.6 if decorated else False
    nl = (rng.choice(['\n', '\r\n']) if decorated else '')

    def between(depth):
        if not decorated:
            return ''
        s = nl + ('\t' * depth if layout else '')
        r = rng.random()
        if r < 0.08:
            s += rng.choice(XML_COMMENTS) + nl + ('\t' * depth)
        elif r < 0.12:
            s += rng.choice(PIS) + nl + ('\t' * depth)
        return s

    def text_element(tag, attrs, path, token_lists, in_declaration, depth, kind=None):
        text = lay_out(token_lists, rng, decorated, in_declaration)
        value = text.value()
        ids = list(text.ids) + [(o, ('mark', m)) for o, m in text.marks]
        xml_value = None
        if decorated and rng.random() < 0.1 and '\r' not in value:
            spot = comment_in_text(value, rng)
            if spot is not None:
                i, comment, read_as = spot
                before = value[:i]
                shift = len(before.encode('utf-8'))
                added = len(read_as.encode('utf-8'))
                xml_value = encode_text(before, rng, True) + comment + encode_text(value[i:], rng, True)
                value = before + read_as + value[i:]
                ids = [(o if o < shift else o + added, n) for o, n in ids]
        if xml_value is None:
            xml_value = encode_text(value, rng, decorated)
        doc.texts[path] = value
        doc.ids[path] = ids
        return '<%s%s>%s</%s>' % (tag, attr_list(attrs, rng, decorated), xml_value, tag)

    parts = []
    if decorated and rng.random() < 0.6:
        parts.append(rng.choice(["<?xml version='1.0' encoding='utf-8'?>", '<?xml version="1.0" encoding="UTF-8"?>',
                                 '<?xml version="1.0"?>']) + nl)
        if rng.random() < 0.5:
            parts.append("<!DOCTYPE nta PUBLIC '-//Local//DTD Timed Network//EN' 'nta.dtd'>" + nl)
    if decorated and rng.random() < 0.3:
        parts.append(rng.choice(XML_COMMENTS) + nl)
    parts.append('<nta>')
    parts.append(between(1))
    parts.append(text_element('declaration', [], '/nta/declaration',
                              [toks(line) for line in network['declaration']], True, 1))
    for t_index, t in enumerate(network['templates'], 1):
        tpath = '/nta/template[%d]' % t_index
        parts.append(between(1))
        parts.append('<template>')
        parts.append(between(2))
        parts.append(name_element(t['name'], tpath + '/name', rng, decorated, doc))
        if t['parameter']:
            parts.append(between(2))
            parts.append(text_element('parameter', [], tpath + '/parameter', [toks(t['parameter'])], False, 2))
        if t['declaration']:
            parts.append(between(2))
            parts.append(text_element('declaration', [], tpath + '/declaration',
                                      [toks(line) for line in t['declaration']], True, 2))
        ids = []
        for l_index, (lname, inv, mark) in enumerate(t['locations'], 1):
            lpath = tpath + '/location[%d]' % l_index
            lid = rng.choice(['id%d', 'L%d', 'loc-%d', 'n_%d']) % (l_index + 10 * t_index) if decorated \
                else 'id%d' % (l_index + 10 * t_index)
            ids.append(lid)
            attrs = [('id', lid)] + ([('x', str(rng.randint(-300, 300))), ('y', str(rng.randint(-300, 300)))]
                                     if decorated and rng.random() < 0.7 else [])
            parts.append(between(2))
            parts.append('<location%s>' % attr_list(attrs, rng, decorated))
            parts.append(between(3))
            parts.append(name_element(lname, lpath + '/name', rng, decorated, doc))
            if inv:
                parts.append(between(3))
                lattrs = [('kind', 'invariant')] + ([('x', '4'), ('y', '-12')] if decorated and rng.random() < 0.5
                                                    else [])
                parts.append(text_element('label', lattrs, lpath + '/label[1]', [toks(inv)], False, 3))
            if mark:
                parts.append(between(3))
                parts.append(rng.choice(['<%s/>', '<%s />', '<%s></%s>']).replace('%s', mark) if decorated
                             else '<%s/>' % mark)
            parts.append(between(2))
            parts.append('</location>')
        parts.append(between(2))
        parts.append('<init%s/>' % attr_list([('ref', ids[t['init']])], rng, decorated))
        for e_index, (src, dst, labels) in enumerate(t['edges'], 1):
            epath = tpath + '/transition[%d]' % e_index
            parts.append(between(2))
            eattrs = [('id', 'e%d' % e_index)] if decorated and rng.random() < 0.5 else []
            parts.append('<transition%s>' % attr_list(eattrs, rng, decorated))
            parts.append(between(3))
            parts.append('<source%s/>' % attr_list([('ref', ids[src])], rng, decorated))
            parts.append(between(3))
            parts.append('<target%s/>' % attr_list([('ref', ids[dst])], rng, decorated))
            for k_index, (kind, text) in enumerate(labels, 1):
                parts.append(between(3))
                kattrs = [('kind', kind)] + ([('x', '-20'), ('y', '33')] if decorated and rng.random() < 0.5 else [])
                parts.append(text_element('label', kattrs, epath + '/label[%d]' % k_index, [toks(text)], False, 3))
            if decorated and rng.random() < 0.3:
                parts.append(between(3))
                parts.append('<nail%s/>' % attr_list([('x', '1'), ('y', '2')], rng, decorated))
            parts.append(between(2))
            parts.append('</transition>')
        parts.append(between(1))
        parts.append('</template>')
    parts.append(between(1))
    parts.append(text_element('system', [], '/nta/system', [toks(line) for line in network['system']], True, 1))
    parts.append(between(0))
    parts.append('</nta>')
    if decorated and rng.random() < 0.3:
        parts.append(nl + rng.choice(XML_COMMENTS + PIS))
    if decorated and rng.random() < 0.5:
        parts.append(nl)
    return ''.join(parts), doc


def name_element(name, path, rng, decorated, doc):
    value = name
    if decorated and rng.random() < 0.3:
        value = rng.choice([' ', '\t', '  ']) + name + rng.choice([' ', '\t', ''])
    doc.texts[path] = value
    doc.ids[path] = []
    attrs = [('x', '5'), ('y', '7')] if decorated and rng.random() < 0.5 else []
    return '<name%s>%s</name>' % (attr_list(attrs, rng, decorated), encode_text(value, rng, decorated))


# ---------------------------------------------------------------------------
# Faults.

def line_col(value, offset):
    """Line and column (from 1, bytes) of a byte offset into a decoded text
    as the scanner counts: LF and the pair CR LF are one line break."""
    data = value.encode('utf-8')
    line, start, i = 1, 0, 0
    while i < offset:
        if data[i:i + 1] == b'\n':
            line, start = line + 1, i + 1
        i += 1
    return line, offset - start + 1


def apply_fault(network, rng):
    """A copy of the network with one fault; returns (network, kind, where)
    where 'where' finds the fault's text and offset after the build."""
    import copy
    net = copy.deepcopy(network)
    kind = rng.choice(['undeclared', 'symbol', 'lone-cr', 'bad-name', 'bad-template-name'])
    if kind in ('bad-name', 'bad-template-name'):
        t_index = rng.randrange(len(net['templates']))
        t = net['templates'][t_index]
        bad = rng.choice(['Zürich', 'a b', '1a', 'x-y', 'ñ'])
        if kind == 'bad-name':
            l_index = rng.randrange(len(t['locations']))
            lname, inv, mark = t['locations'][l_index]
            t['locations'][l_index] = (bad, inv, mark)
            path = '/nta/template[%d]/location[%d]/name' % (t_index + 1, l_index + 1)
        else:
            t['name'] = bad
            path = '/nta/template[%d]/name' % (t_index + 1)
        return net, kind, ('name', path, bad)
    # A token of a label text: undeclared name, a stray byte, a lone CR.
    spots = []
    for d_index, line in enumerate(net['declaration']):
        if '@' in line:
            spots.append(('decl', None, d_index, None))
    for t_index, t in enumerate(net['templates']):
        for d_index, line in enumerate(t['declaration']):
            if '@' in line:
                spots.append(('tdecl', t_index, d_index, None))
        for l_index, (lname, inv, mark) in enumerate(t['locations']):
            if inv and '@' in inv:
                spots.append(('inv', t_index, l_index, None))
        for e_index, (_, _, labels) in enumerate(t['edges']):
            for k_index, (k, text) in enumerate(labels):
                if '@' in text and k in ('guard', 'assignment'):
                    spots.append(('edge', t_index, e_index, k_index))
    where, t_index, a, b = rng.choice(spots)
    t = net['templates'][t_index] if t_index is not None else None
    if where == 'decl':
        text = net['declaration'][a]
        path = '/nta/declaration'
    elif where == 'tdecl':
        text = t['declaration'][a]
        path = '/nta/template[%d]/declaration' % (t_index + 1)
    elif where == 'inv':
        text = t['locations'][a][1]
        path = '/nta/template[%d]/location[%d]/label[1]' % (t_index + 1, a + 1)
    else:
        text = t['edges'][a][2][b][1]
        path = '/nta/template[%d]/transition[%d]/label[%d]' % (t_index + 1, a + 1, b + 1)
    words = text.split(' ')
    candidates = [i for i, w in enumerate(words) if '@' in w]
    i = rng.choice(candidates)
    marker = 'zq%d' % rng.randint(0, 99)
    if kind == 'undeclared':
        words[i] = re.sub(r'@[A-Za-z_][A-Za-z0-9_]*', '@' + marker, words[i], count=1)
    else:
        marker = rng.choice(['ü', '#', '`', '$', '→', '"', '~']) if kind == 'symbol' else '\r'
        words[i] = words[i].replace('@', '⟦%s⟧@' % marker, 1)
    new = ' '.join(words)
    if where == 'decl':
        net['declaration'][a] = new
    elif where == 'tdecl':
        t['declaration'][a] = new
    elif where == 'inv':
        lname, _, mark = t['locations'][a]
        t['locations'][a] = (lname, new, mark)
    else:
        k, _ = t['edges'][a][2][b]
        t['edges'][a][2][b] = (k, new)
    return net, kind, ('token', path, marker)


def expected_error(kind, where, doc):
    what, path, marker = where
    value = doc.texts[path]
    if what == 'name':
        n = len(value.encode('utf-8'))
        return path, (1, 1, 1, n + 1), 'Invalid identifier'
    if kind == 'undeclared':
        offsets = [o for o, n in doc.ids[path] if n == marker]
        assert len(offsets) == 1, (offsets, marker)
        line, col = line_col(value, offsets[0])
        return path, (line, col, line, col + len(marker)), '$Unknown_identifier: ' + marker
    offsets = [o for o, n in doc.ids[path] if n == ('mark', marker)]
    assert len(offsets) == 1, (offsets, marker)
    line, col = line_col(value, offsets[0])
    return path, (line, col, line, col + 1), '$Unknown_symbol'


# ---------------------------------------------------------------------------
# The engine.

class Engine:
    def __init__(self, server):
        self.proc = subprocess.Popen([server], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.out = self.proc.stdout
        assert self.line() == 'ok' and self.line() == '.'

    def line(self):
        raw = self.out.readline()
        if not raw:
            raise EOFError('engine ended: %s' % self.proc.stderr.read().decode('utf-8', 'replace'))
        return raw.decode('utf-8', 'replace').rstrip('\n')

    def block(self):
        text = []
        while True:
            raw = self.line()
            i, piece, done = 0, [], False
            while i < len(raw):
                if raw[i] == '.':
                    if i + 1 < len(raw) and raw[i + 1] == '.':
                        piece.append('.')
                        i += 2
                        continue
                    if i + 1 == len(raw):
                        done = True
                        break
                piece.append(raw[i])
                i += 1
            text.append(''.join(piece))
            if done:
                return '\n'.join(text)

    def send(self, data):
        self.proc.stdin.write(data.encode('utf-8') if isinstance(data, str) else data)
        self.proc.stdin.flush()

    def load(self, xml):
        """Returns ('ok', records, flag, description lines) or ('error', message)."""
        for bad in ('\n.\n', '\n.\r\n'):
            assert bad not in '\n' + xml + '\n', 'a line holding a dot alone'
        self.send('newXMLSystem3\n' + xml + '\n.\n')
        first = self.line()
        if first == 'error':
            return ('error', self.line(), self.line())
        assert first == 'ok', first
        records = []
        while True:
            kind = self.line()
            if kind == '.':
                break
            path = self.block()
            span = tuple(int(x) for x in self.line().split())
            message = self.block()
            records.append((kind, path, span, message))
        flag = self.line()
        description = []
        if flag == '1':
            # Variables, clocks, then processes up to the closing '.'.
            description.append(self.line())
            description.append(self.line())
            description.append(self.line())
            description.append(self.line())
            while True:
                name = self.line()
                description.append(name)
                if name == '.':
                    break
                description.append(self.line())  # template
                while True:
                    pname = self.line()
                    description.append(pname)
                    if pname == '.':
                        break
                    description.append(self.block())
                description.append(self.line())  # edges
        return ('ok', records, flag, description)

    def check(self, query):
        self.send('modelCheck\n' + query + '\n.\n')
        first = self.line()
        if first == 'error':
            return ('error', self.line(), self.line())
        letter = self.line()
        message = self.block()
        trace = self.line()
        assert trace == '-1 0 ', trace
        return (letter, message)

    def close(self):
        try:
            self.send('quit\n')
        except BrokenPipeError:
            pass
        self.proc.wait(timeout=30)
        err = self.proc.stderr.read().decode('utf-8', 'replace')
        return self.proc.returncode, err


def main():
    args = sys.argv[1:]
    verbose = False
    if args and args[0] == '-v':
        verbose, args = True, args[1:]
    if len(args) != 3:
        print(__doc__)
        return 2
    server, count, seed = args[0], int(args[1]), int(args[2])
    failures = 0
    engine = Engine(server)
    kinds = {}
    for n in range(count):
        s = seed + n
        rng = random.Random(s)
        network = NETWORKS[rng.randrange(len(NETWORKS))]
        problems = []
        plain_xml, _ = build(network, random.Random(s * 7 + 1), False)
        deco_xml, deco = build(network, random.Random(s * 7 + 2), True)
        plain = engine.load(plain_xml)
        plain_answers = [engine.check(q) for q in network['queries']] if plain[0] == 'ok' and plain[2] == '1' else []
        deco_load = engine.load(deco_xml)
        if plain[0] != 'ok' or plain[2] != '1':
            problems.append('plain document not loaded: %r' % (plain,))
        elif deco_load[0] != 'ok' or deco_load[2] != '1':
            problems.append('decorated document not loaded: %r' % (deco_load,))
        else:
            if deco_load[3] != plain[3]:
                problems.append('descriptions differ:\n  plain %r\n  decorated %r' % (plain[3], deco_load[3]))
            if len(deco_load[1]) != len(plain[1]):
                problems.append('records differ: %r vs %r' % (plain[1], deco_load[1]))
            answers = [engine.check(q) for q in network['queries']]
            if answers != plain_answers:
                problems.append('answers differ: %r vs %r' % (plain_answers, answers))
        # One fault, in a decorated document.
        faulty, kind, where = apply_fault(network, rng)
        kinds[kind] = kinds.get(kind, 0) + 1
        bad_xml, bad = build(faulty, random.Random(s * 7 + 3), True)
        expected = expected_error(kind, where, bad)
        got = engine.load(bad_xml)
        if got[0] != 'ok' or got[2] != '0' or not got[1]:
            problems.append('%s: not rejected: %r' % (kind, got))
        else:
            errors = [r for r in got[1] if r[0] == 'error']
            first = errors[0] if errors else None
            want = ('error', expected[0], expected[1], expected[2])
            if first != want:
                problems.append('%s: first error %r, expected %r' % (kind, first, want))
        if verbose:
            print('seed %d: %s %s' % (s, kind, 'ok' if not problems else 'FAIL'))
        if problems:
            failures += 1
            print('=== seed %d' % s)
            for p in problems:
                print(p)
            print('--- decorated document:\n%s' % deco_xml)
            print('--- faulty document:\n%s' % bad_xml)
            if failures >= 10:
                break
        if n % 200 == 199:
            engine.close()
            engine = Engine(server)
    status, err = engine.close()
    if status != 0 or err:
        print('engine ended with %s: %s' % (status, err))
        failures += 1
    print('%d documents from seed %d, %d failing; faults %s' % (count, seed, failures, sorted(kinds.items())))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
