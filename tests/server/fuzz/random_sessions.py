#!/usr/bin/env python3
"""Writes random well-formed sessions for protocol_fuzz to run as they are:
each loads one model of the transcripts or of seeds/, then sends option
blocks, queries of every kind over the model's names, and states for
simulation whose values may lie anywhere in small ranges.  libFuzzer's
mutations rarely keep a session this well formed for long.

    tests/server/fuzz/random_sessions.py SERVER OUTDIR COUNT SEED
    build-fuzz/bin/protocol_fuzz OUTDIR/*

SERVER is a built veskar-server: its load answers give the names of the
variables, clocks and processes.  The same SEED writes the same sessions.
"""
import html
import os
import random
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MODELS = os.path.join(HERE, '..', 'transcripts', 'models')
SEEDS = os.path.join(HERE, 'seeds')
COMPARISONS = ['<', '<=', '>', '>=', '==', '!=']
VALUES = [0, 0, 1, 1, 2, 3, -1, 5]
# Numbers at the ends of what a state may hold, and beyond, now and then.
ODD_BOUNDS = [2147483647, 2147483646, 2147483648, -2147483648, 2147483645, 1073741822 * 2, 1073741823 * 2,
              -2147483647, 4294967296]
ODD_REALS = ['1e3', '-0.0', '1e-7', '0x10', '2147483648', '-2147483649', '1e400', 'nan', 'inf', '.5', '3.']
OPTIONS = [('order', [0, 1, 2, 6, 3]), ('trace', [0, 1, 2, 3]), ('reduction', [0, 1, 2]),
           ('representation', [0, 1, 2, 3]), ('extrapolation', [0, 2, 3, 4]),
           ('hashsize', [5, 8, 12, 16]), ('reuse', ['1', '0', 'T', 'F']), ('zoneFormat', [0, 1])]
# Option lines the engine refuses or ignores, now and then among the others.
ODD_OPTIONS = ['order 7', 'order -1', 'trace 4', 'reduction 3', 'representation -1', 'extrapolation 9',
               'hashsize 40', 'hashsize 4', 'reuse x', 'zoneFormat 2', 'order', 'trace x', 'foo 1',
               'extrapolation 5']
# Commands that read no request.
PLAIN_COMMANDS = ['version', 'getSystemInfo', 'getOptionsInfo', 'concreteModelCheck']
# Query blocks the engine refuses.
ODD_QUERIES = ['E<> true\nA[] true', '', 'E<> (true', 'sup:', 'E<> 2147483648 > 0', 'E<> nosuchname',
               'A[] deadlock --> true']


def model_texts():
    texts = []
    for name in sorted(os.listdir(MODELS)):
        if name.endswith('.xml'):
            with open(os.path.join(MODELS, name), encoding='latin-1') as f:
                texts.append(f.read().strip())
    for name in sorted(os.listdir(SEEDS)):
        with open(os.path.join(SEEDS, name), encoding='latin-1') as f:
            texts += [line[2:] for line in f.read().split('\n') if line.startswith('> <nta>')]
    return texts


class Model:
    """The names of a model that loads, from the engine's load answer and
    the document's templates."""

    def __init__(self, server, text):
        self.text = text
        answer = subprocess.run([server], input=('newXMLSystem3\n' + text + '\n.\nquit\n').encode('latin-1'),
                                capture_output=True, timeout=60).stdout.decode('latin-1').split('\n')
        self.loaded = len(answer) > 3 and answer[2] == 'ok' and '1' in answer[3:]
        if not self.loaded:
            return
        i = answer.index('1', 3)
        self.variables = answer[i + 1].split()
        self.clocks = answer[i + 3].split()
        self.processes = []  # (name, template, edge count)
        j = i + 5
        while answer[j] != '.':
            name, template = answer[j], answer[j + 1]
            j += 2
            while answer[j] != '.':
                j += 1  # the parameter's name, then its value block
                while not answer[j].endswith('.') or answer[j].endswith('..'):
                    j += 1
                j += 1
            self.processes.append((name, template, len(answer[j + 1].split()) - 1))
            j += 2
        self.locations = {}  # template -> location names, in document order
        for m in re.finditer(r'<template>(.*?)</template>', text, re.S):
            body = m.group(1)
            template = re.search(r'<name[^>]*>(.*?)</name>', body, re.S).group(1).strip()
            count = len(re.findall(r'<location[ >]', body))
            names = re.findall(r'<location[^>]*>\s*<name[^>]*>(.*?)</name>', body, re.S)
            self.locations[template] = (count, [html.unescape(n.strip()) for n in names])
        # Global functions of no parameter or of one integer, to call from queries.
        declaration = re.search(r'<nta>\s*<declaration>(.*?)</declaration>', text, re.S)
        self.functions = []
        for m in re.finditer(r'\b(?:int|bool)(?:\s*\[[^\]]*\])?\s+(\w+)\s*\(([^)]*)\)',
                             html.unescape(declaration.group(1)) if declaration else ''):
            parameters = m.group(2).strip()
            if not parameters:
                self.functions.append(m.group(1) + '()')
            elif ',' not in parameters and re.match(r'(const\s+)?int\b[^&]*$', parameters):
                self.functions.append(m.group(1) + '(%d)')

    def location_count(self, process):
        return max(1, self.locations.get(process[1], (1, []))[0])

    def atom(self):
        k = random.random()
        if k < 0.35 and self.processes:
            process = random.choice(self.processes)
            names = self.locations.get(process[1], (1, []))[1]
            if names:
                return '%s.%s' % (process[0], random.choice(names))
        clocks = [c for c in self.clocks[1:] if not c.startswith('#')]
        if k < 0.6 and clocks:
            if random.random() < 0.3 and len(clocks) > 1:
                return '%s - %s %s %d' % (random.choice(clocks), random.choice(clocks),
                                          random.choice(COMPARISONS), random.randint(-3, 6))
            return '%s %s %d' % (random.choice(clocks), random.choice(COMPARISONS), random.randint(0, 8))
        if k < 0.65 and self.functions:
            call = random.choice(self.functions)
            if '%d' in call:
                call = call % random.randint(-1, 3)
            return '%s %s %d' % (call, random.choice(COMPARISONS), random.randint(-1, 3))
        if self.variables:
            if k < 0.75:
                return self.term() + ' %s %s' % (random.choice(COMPARISONS), self.term())
            return '%s %s %d' % (random.choice(self.variables), random.choice(COMPARISONS),
                                 random.randint(-1, 5))
        return random.choice(['true', 'false'])

    def term(self, depth=0):
        """An integer expression over the variables: arithmetic, which may
        divide by zero or overflow, and conditionals."""
        k = random.random()
        if depth >= 2 or k < 0.4 or not self.variables:
            return str(random.randint(-2, 4)) if k < 0.2 or not self.variables else random.choice(self.variables)
        if k < 0.85:
            return '(%s %s %s)' % (self.term(depth + 1), random.choice(['+', '-', '*', '/', '%', '<?', '>?', '<<', '&']),
                                   self.term(depth + 1))
        return '(%s %s %d ? %s : %s)' % (random.choice(self.variables), random.choice(COMPARISONS),
                                         random.randint(-1, 3), self.term(depth + 1), self.term(depth + 1))

    def formula(self, depth=0):
        k = random.random()
        if depth < 2 and k < 0.3:
            return '(%s %s %s)' % (self.formula(depth + 1), random.choice(['and', 'or', 'imply', '&&', '||']),
                                   self.formula(depth + 1))
        if depth < 2 and k < 0.4:
            return 'not ' + self.formula(depth + 1)
        if depth < 2 and k < 0.46:
            # The bound name stands in the body as a constant of comparisons.
            body = re.sub(r' (-?\d+)$', ' i', self.formula(depth + 1))
            return '(%s (i : int[%d,%d]) %s)' % (random.choice(['forall', 'exists']), random.randint(-1, 1),
                                                 random.randint(0, 40), body)
        if depth < 2 and k < 0.49 and self.variables:
            return '(sum (i : int[0,%d]) %s) %s %d' % (random.randint(0, 3), random.choice(self.variables + ['i']),
                                                       random.choice(COMPARISONS), random.randint(-1, 8))
        return self.atom()

    def query(self):
        f = self.formula()
        kinds = ['E<> ' + f, 'A[] ' + f, 'E[] ' + f, 'A<> ' + f, f + ' --> ' + self.formula(),
                 'E<>* ' + f, 'A[]* ' + f, 'E<> deadlock', 'A[] not deadlock',
                 'E<> %s and deadlock' % f, 'A[] %s or deadlock' % f]
        # Only the first clock: the maximum of a clock that nothing bounds
        # is searched for up to the largest clock bound, which takes ages.
        terms = self.variables + self.clocks[1:2]
        if terms:
            kinds.append('sup: ' + ', '.join(random.choice(terms + [self.term(), self.term()])
                                             for _ in range(random.randint(1, 3))))
        if random.random() < 0.05:
            return random.choice(ODD_QUERIES)
        return random.choice(kinds)

    def symbolic_state(self):
        out = ' '.join(str(random.randrange(self.location_count(p))) for p in self.processes) + '\n.\n'
        for _ in range(random.randint(0, 3) if len(self.clocks) > 1 else 0):
            bound = random.randint(-12, 12) if random.random() < 0.9 else random.choice(ODD_BOUNDS)
            out += '%d\n%d %d\n.\n' % (random.randrange(len(self.clocks)), random.randrange(len(self.clocks)), bound)
        return out + '.\n' + ' '.join(str(random.choice(VALUES)) for _ in self.variables) + '\n.\n'

    def successor_request(self):
        out = '0\n%d %s\n' % (len(self.processes),
                              ' '.join(str(random.randrange(self.location_count(p))) for p in self.processes))
        values = [str(random.choice(VALUES)) for _ in self.variables] + ['0']
        values += [random.choice(['0', '1', '1.5', '2.25', '3', '0.5']) for _ in self.clocks[1:]]
        if random.random() < 0.05:
            values[random.randrange(len(values))] = random.choice(ODD_REALS)
        out += '%d %s\n' % (len(values), ' '.join(values))
        moving = random.sample(range(len(self.processes)), random.randint(0, min(2, len(self.processes))))
        return out + '%d %s\n.\n' % (len(moving), ' '.join(
            '%d %d' % (p, random.randrange(max(1, self.processes[p][2]))) for p in moving))

    def load(self):
        return random.choice(['newXMLSystem3', 'newXMLSystem3', 'newXMLSystem2']) + '\n' + self.text + '\n.\n'


def session(models):
    """A session over one model, or over several loaded in turn (a new
    model replaces the verifier; one that fails to load may leave the one
    before current)."""
    model = random.choice(models)
    out = ''
    if random.random() < 0.2:
        out += 'getSystemInfo\n'  # progress lines from the start
    out += model.load()
    query = None
    for _ in range(random.randint(4, 14)):
        k = random.random()
        if k < 0.25:
            lines = []
            for _ in range(random.randint(1, 4)):
                if random.random() < 0.06:
                    lines.append(random.choice(ODD_OPTIONS))
                else:
                    name, values = random.choice(OPTIONS)
                    lines.append('%s %s' % (name, random.choice(values)))
            out += 'setOptions\n' + '\n'.join(lines) + '\n.\n'
        elif k < 0.6 or (k < 0.67 and query is None):
            query = model.query()
            out += 'modelCheck\n' + query + '\n.\n'
        elif k < 0.67:
            out += 'modelCheck\n' + query + '\n.\n'  # again: reuse of the stored states
        elif k < 0.77:
            out += 'getTransitions\n' + model.symbolic_state()
        elif k < 0.82:
            out += random.choice(['getInitialState\n', 'concreteGetInitial\n'])
        elif k < 0.92:
            out += 'concreteGetSuccessor\n' + model.successor_request()
        elif k < 0.96:
            out += random.choice(PLAIN_COMMANDS) + '\n'
        else:
            model, query = random.choice(models), None
            out += model.load()
    return out


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    server, outdir, count, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    models = [m for m in (Model(server, text) for text in model_texts()) if m.loaded]
    random.seed(seed)
    os.makedirs(outdir, exist_ok=True)
    for n in range(count):
        data = session(models)
        with open(os.path.join(outdir, 'session-%05d' % n), 'wb') as f:
            f.write(b'\0' + data.encode('latin-1'))


main()
