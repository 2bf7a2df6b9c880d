#!/usr/bin/env python3
"""Writes random well-formed sessions for protocol_fuzz to run as they are:
each loads one model of the transcripts or of seeds/, then sends option
blocks, queries of every kind over the model's names, and states for
simulation whose values may lie anywhere in small ranges.  libFuzzer's
mutations rarely keep a session this well formed for long.

Simulation requests also start from states the engine itself answered
(the initial zone and its successors, a short concrete walk with the
transitions it listed as enabled), changed a little: a bound moved by one,
made strict, a difference added, a delay at an end of a window or just
beyond it, clock values with fractions, the numbers laid out over other
lines.  After a model is replaced, a request may still be one drawn for
the model before (edge and location numbers that no longer fit), and a
document cut short may fail to load and leave the model before current.

    tests/server/fuzz/random_sessions.py SERVER OUTDIR COUNT SEED
    build-fuzz/bin/protocol_fuzz OUTDIR/*

SERVER is a built veskar-server: its load answers give the names of the
variables, clocks and processes.  The same SEED writes the same sessions.
SESSION_COMMANDS (14) sets the most commands after the first load; more
of them keep more stored states and option changes in one engine.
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
    # Only the models directly in the directory: those at the engine's
    # limits (models/limits, a zone of 4 GB) would only exhaust memory.
    texts = []
    for name in sorted(os.listdir(MODELS)):
        if name.endswith('.xml'):
            with open(os.path.join(MODELS, name), encoding='latin-1') as f:
                texts.append(f.read().strip())
    for name in sorted(os.listdir(SEEDS)):
        with open(os.path.join(SEEDS, name), encoding='latin-1') as f:
            texts += [line[2:] for line in f.read().split('\n') if line.startswith('> <nta>')]
    return texts


def read_state(lines, i):
    """A symbolic state as the engine writes it, from line i: (locations,
    [(i, j, v)], values) and the next line; None where it is not one."""
    try:
        locations = lines[i].split()
        if lines[i + 1] != '.':
            return None, i
        i += 2
        constraints = []
        while lines[i] != '.':
            constraints.append(tuple(int(n) for n in lines[i].split()))
            i += 2
        values = lines[i + 1].split()
        return (locations, constraints, values), i + 3
    except (IndexError, ValueError):
        return None, i


def send_state(locations, constraints, values):
    """A symbolic state in the form the front end sends."""
    out = ' '.join(locations) + '\n.\n'
    for i, j, v in constraints:
        out += '%d%s\n%d %d\n.\n' % (i, random.choice(['', '', ' ', ' 7 junk']), j, v)
    return out + '.\n' + ' '.join(values) + '\n.\n'


def successors(lines):
    """The target states of a getTransitions answer."""
    found = []
    start = [k for k, line in enumerate(lines) if line == 'ok']
    if not start:
        return found
    i = start[-1] + 1
    while i < len(lines) and lines[i] in ('0', '1', '2'):
        kind = lines[i]
        source, i = read_state(lines, i + 1)
        if source is None:
            break
        if kind != '1':
            i += 2  # the transition
        if kind == '0':
            target, i = read_state(lines, i)
            if target is None:
                break
            found.append(target)
    return found


def read_concrete(line, clocks):
    """(locations, values, [(clock value, rate)]) of a concrete state of a
    model with these clocks (the reference clock among them)."""
    try:
        items = line.split()
        p = int(items[0])
        n = int(items[1 + p])
        pairs = [(float(items[2 + p + 2 * k]), float(items[3 + p + 2 * k])) for k in range(n)]
        count = n - clocks
        if count < 0:
            return None
        return items[1:1 + p], [int(v) for v, _ in pairs[:count]], pairs[count + 1:]
    except (IndexError, ValueError):
        return None


def read_entries(answer):
    """The enabled transitions of a concreteGetSuccessor answer: (successor
    window, a delay inside it or None, [(process, edge)])."""
    m = re.search(r'^ok\n.* ok\n(.*)\n\.$', answer, re.M)
    if not m:
        return None
    items = m.group(1).split()
    entries = []
    try:
        while items:
            lo, lo_strict, hi, hi_strict = float(items[5]), items[6] == '1', float(items[7]), items[8] == '1'
            n = int(items[10])
            edges = [(int(items[11 + 2 * k]), int(items[12 + 2 * k])) for k in range(n)]
            items = items[11 + 2 * n:]
            middle = None
            if lo < hi or (lo == hi and not lo_strict and not hi_strict):
                middle = lo + (min(hi, lo + 2) - lo) / 2 if lo < hi else lo
            entries.append(((lo, lo_strict, hi, hi_strict), middle, edges))
    except (IndexError, ValueError):
        return None
    return entries


def successor_text(locations, values, clocks, edges, first='0'):
    """A successor request, its numbers laid out over the lines in one of
    a few ways the protocol allows (line breaks are free)."""
    numbers = [first, str(len(locations))] + list(locations)
    numbers += [str(len(values) + 1 + len(clocks))] + ['%g' % v for v in values] + ['0']
    numbers += [random.choice(['%.6f', '%g', '%.3f', '%r']) % c for c in clocks]
    numbers += [str(len(edges))] + ['%d %d' % e for e in edges]
    k = random.random()
    if k < 0.6:
        return ' '.join(numbers) + '\n.\n'
    if k < 0.8:
        return '\n'.join(numbers) + '\n.\n'
    return ' '.join(numbers) + ' .\n'  # the request ends at the dot on its line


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
        self.zones = []  # symbolic states the engine wrote: (locations, [(i, j, v)], values)
        self.walk = []  # concrete states met on a walk: (locations, values, clocks, [entry])
        self.explore(server)

    def ask(self, server, requests):
        return subprocess.run([server], input=('newXMLSystem3\n' + self.text + '\n.\n' + requests + 'quit\n')
                              .encode('latin-1'), capture_output=True, timeout=60).stdout.decode('latin-1')

    def explore(self, server):
        """The initial zone and the zones of its successors and theirs;
        a concrete walk of a few steps along the transitions the engine
        lists as enabled."""
        lines = self.ask(server, 'getInitialState\n').split('\n')
        at = next((k for k in range(len(lines) - 1, 2, -1) if lines[k] == 'ok'), None)
        if at is None:
            return
        state, _ = read_state(lines, at + 1)
        if state is None:
            return
        self.zones.append(state)
        for depth in range(2):
            for source in list(self.zones[-6:]):
                answer = self.ask(server, 'getTransitions\n' + send_state(*source)).split('\n')
                self.zones += successors(answer)[:4]
        del self.zones[40:]
        initial = self.ask(server, 'concreteGetInitial\n').split('\n')
        state = read_concrete(initial[-3] if len(initial) > 3 and initial[-2] == '.' else '', len(self.clocks))
        for _ in range(6):
            if state is None:
                return
            locations, values, clocks = state
            answer = self.ask(server, 'concreteGetSuccessor\n' + successor_text(locations, values, [c for c, _ in clocks], []))
            entries = read_entries(answer)
            if entries is None:
                return
            self.walk.append((locations, values, clocks, entries))
            choices = [e for e in entries if e[1] is not None]
            if not choices:
                return
            delay, edges = random.choice(choices)[1:]
            answer = self.ask(server, 'concreteGetSuccessor\n' + successor_text(
                locations, values, [c + delay * r for c, r in clocks], edges))
            m = re.search(r'\nok\n(.*) ok\n', '\n' + answer)
            state = read_concrete(m.group(1), len(self.clocks)) if m else None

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
        if self.zones and random.random() < 0.5:
            locations, constraints, values = random.choice(self.zones)
            return send_state(locations, self.odd_zone(list(constraints)), values)
        out = ' '.join(str(random.randrange(self.location_count(p))) for p in self.processes) + '\n.\n'
        for _ in range(random.randint(0, 3) if len(self.clocks) > 1 else 0):
            bound = random.randint(-12, 12) if random.random() < 0.9 else random.choice(ODD_BOUNDS)
            out += '%d\n%d %d\n.\n' % (random.randrange(len(self.clocks)), random.randrange(len(self.clocks)), bound)
        return out + '.\n' + ' '.join(str(random.choice(VALUES)) for _ in self.variables) + '\n.\n'

    def odd_zone(self, constraints):
        """Legal but unusual changes of a zone the engine wrote: a bound
        moved by one or made strict, a difference or a bound of its own
        clock added, the bound made unbounded, or the zone emptied."""
        dim = len(self.clocks)
        for _ in range(random.randint(0, 3)):
            k = random.random()
            if constraints and k < 0.35:
                n = random.randrange(len(constraints))
                i, j, v = constraints[n]
                constraints[n] = (i, j, v + random.choice([-2, -1, 1, 2]))
            elif dim > 1 and k < 0.6:
                i, j = random.randrange(dim), random.randrange(dim)
                constraints.append((i, j, random.randint(-12, 12)))
            elif dim > 1 and k < 0.7:
                i = random.randrange(dim)
                constraints.append((i, i, random.choice([0, 1, -1, 2])))
            elif dim > 1 and k < 0.8:
                i, j = random.randrange(dim), random.randrange(dim)
                constraints.append((i, j, random.choice([2147483647, 2147483646, 2147483644, 2147483645,
                                                        -2147483644, -2147483643])))
            elif constraints and k < 0.9:
                i, j, v = random.choice(constraints)
                constraints.append((j, i, -v + random.choice([-1, 0, 1])))  # a point, or nothing
            elif constraints:
                random.shuffle(constraints)
        return constraints

    def successor_request(self):
        if self.walk and random.random() < 0.6:
            return self.walk_request()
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

    def walk_request(self):
        """A transition the engine listed as enabled, after a delay at an
        end of its window, inside it or just beyond it, from a state of the
        walk; variable values may carry fractions, which are truncated."""
        locations, values, clocks, entries = random.choice(self.walk)
        delay, edges = 0.0, []
        if entries and random.random() < 0.9:
            window, middle, edges = random.choice(entries)
            lo, lo_strict, hi, hi_strict = window
            k = random.random()
            if middle is not None and k < 0.4:
                delay = middle
            elif k < 0.6:
                delay = lo
            elif k < 0.75 and hi != float('inf'):
                delay = hi
            elif k < 0.85:
                delay = lo - random.choice([0.5, 1e-6])
            else:
                delay = (hi if hi != float('inf') else lo + 3) + random.choice([0.5, 1e-6])
            delay = max(delay, 0.0)
        values = [v + (random.choice([0.25, 0.999, -0.5]) if random.random() < 0.1 else 0) for v in values]
        if random.random() < 0.1 and edges:
            edges = edges[:-1] + [(edges[-1][0], edges[-1][1] + random.choice([1, -1, 50]))]
        return successor_text(locations, values, [c + delay * r for c, r in clocks], edges,
                              random.choice(['0', '0', '1.5', '-7', '1e9']))

    def load(self):
        return random.choice(['newXMLSystem3', 'newXMLSystem3', 'newXMLSystem2']) + '\n' + self.text + '\n.\n'

    def cut_load(self):
        """The document cut short: the load fails and the model before
        stays current."""
        return 'newXMLSystem3\n' + self.text[:random.randrange(len(self.text))] + '\n.\n'


def session(models):
    """A session over one model, or over several loaded in turn (a new
    model replaces the verifier; one that fails to load may leave the one
    before current).  After a load, requests may still be drawn for the
    model before."""
    model = random.choice(models)
    before = None
    out = ''
    if random.random() < 0.2:
        out += 'getSystemInfo\n'  # progress lines from the start
    out += model.load()
    query = None
    for _ in range(random.randint(4, int(os.environ.get('SESSION_COMMANDS', '14')))):
        k = random.random()
        drawn = before if before is not None and random.random() < 0.3 else model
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
            # Carriage returns in a query block are dropped.
            out += 'modelCheck\n' + (query.replace(' ', ' \r', 1) if random.random() < 0.03 else query) + '\n.\n'
        elif k < 0.67:
            out += 'modelCheck\n' + query + '\n.\n'  # again: reuse of the stored states
        elif k < 0.77:
            out += 'getTransitions\n' + drawn.symbolic_state()
        elif k < 0.82:
            out += random.choice(['getInitialState\n', 'concreteGetInitial\n'])
        elif k < 0.92:
            out += 'concreteGetSuccessor\n' + drawn.successor_request()
        elif k < 0.96:
            out += random.choice(PLAIN_COMMANDS) + '\n'
        elif k < 0.99:
            before, model, query = model, random.choice(models), None
            out += model.load()
        else:
            out += random.choice(models).cut_load()
        if random.random() < 0.05:
            out += '\n'  # empty lines between commands go unanswered
    if random.random() < 0.03:
        # Input that ends inside a request.
        out += random.choice(['modelCheck\nE<> true\n', 'setOptions\ntrace 1\n', 'getTransitions\n0\n.\n',
                              'concreteGetSuccessor\n0 1 0 2 0 0 ', 'newXMLSystem3\n' + model.text[:200]])
    return out


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    server, outdir, count, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    random.seed(0)  # the walks of the models draw too
    models = [m for m in (Model(server, text) for text in model_texts()) if m.loaded]
    random.seed(seed)
    os.makedirs(outdir, exist_ok=True)
    for n in range(count):
        data = session(models)
        with open(os.path.join(outdir, 'session-%05d' % n), 'wb') as f:
            f.write(b'\0' + data.encode('latin-1'))


main()
