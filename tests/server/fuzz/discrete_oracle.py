#!/usr/bin/env python3
"""Random networks without clocks, checked against an explicit search of
their own: every verdict the engine gives over its protocol must be the
one the search finds.

Without clocks the discrete part is the whole state, so every query kind
(E<>, A[] with the deadlock atom, E[], A<>, -->, and sup: of integers) is
decided exactly by walking the states (with delays only where they
matter for liveness: a state may wait for ever when no process is in an
urgent or committed location and no synchronisation on an urgent channel
is enabled).  The networks lean on what the other random checks draw
little of:
  - templates with many parameters: integers and arrays by reference
    (two references to one variable now and then), constants, integers by
    value (variables of their process), channels by reference, and a
    bounded constant left free, so that the system line makes one process
    per value; instances of instances (partial instantiation);
  - selects on both ends of binary and broadcast synchronisations, also
    choosing the cell of a channel array and the cell an update writes;
  - integers over the whole 32-bit range and near its ends, where sums
    and products wrap round and division truncates;
  - committed and urgent locations and urgent channels.
Updates keep every value in its range (an assignment clamps its value)
and indices inside their arrays, so no evaluation error ends a check.
Each network's queries go to one engine under one option set (reuse on
in some, so a check may start from the states of a check of another
kind); convex hulls may call a verdict approximate, never wrong.

    tests/server/fuzz/discrete_oracle.py [-v] SERVER COUNT SEED

SERVER is a built veskar-server.  A disagreement prints the seed, the
model, the query, both verdicts and the options, and the exit status is
1.  The same SEED draws the same networks.
"""
import itertools
import random
import subprocess
import sys

INT_MIN, INT_MAX = -2147483648, 2147483647
RANGES = [(0, 3), (-4, 4), (0, 1), (INT_MIN, INT_MAX), (INT_MAX - 6, INT_MAX), (INT_MIN, INT_MIN + 6), (-20, 20)]


def wrap(v):
    return (v + 2 ** 31) % 2 ** 32 - 2 ** 31


def lit(v):
    return '(-2147483647-1)' if v == INT_MIN else ('(%d)' % v if v < 0 else str(v))


def cdiv(a, b):
    q = abs(a) // abs(b)
    return wrap(q if (a < 0) == (b < 0) else -q)


def cmod(a, b):
    return wrap(a - b * cdiv(a, b)) if not (a == INT_MIN and b == -1) else 0


# Expressions are tuples: ('lit', v), ('var', name) (a name of the
# template's scope: a parameter, a select or a global), ('idx', name, e),
# ('bin', op, a, b), ('neg', a), ('not', a), ('cond', c, a, b).

class Scope:
    """How names of a template's text resolve for one process."""

    def __init__(self, bindings, selects):
        self.bindings = bindings  # parameter name -> ('glob', g) | ('arr', a) | ('const', v) | ('local', key)
        self.selects = selects


def ev(e, st, sc):
    kind = e[0]
    if kind == 'lit':
        return e[1]
    if kind == 'var':
        return read(e[1], None, st, sc)
    if kind == 'idx':
        return read(e[1], ev(e[2], st, sc), st, sc)
    if kind == 'neg':
        return wrap(-ev(e[1], st, sc))
    if kind == 'not':
        return int(not ev(e[1], st, sc))
    if kind == 'cond':
        return ev(e[2], st, sc) if ev(e[1], st, sc) else ev(e[3], st, sc)
    op, a = e[1], ev(e[2], st, sc)
    if op == '&&':
        return int(bool(a) and bool(ev(e[3], st, sc)))
    if op == '||':
        return int(bool(a) or bool(ev(e[3], st, sc)))
    b = ev(e[3], st, sc)
    if op == '+':
        return wrap(a + b)
    if op == '-':
        return wrap(a - b)
    if op == '*':
        return wrap(a * b)
    if op == '/':
        return cdiv(a, b)
    if op == '%':
        return cmod(a, b)
    return int({'<': a < b, '<=': a <= b, '==': a == b, '!=': a != b, '>=': a >= b, '>': a > b}[op])


def cell(name, index, sc):
    """The state key of a name (and index) in a process's scope."""
    if name in sc.selects:
        return None
    bind = sc.bindings.get(name, ('glob', name))
    if bind[0] == 'const':
        return None
    if bind[0] == 'arr':
        return (bind[1], index)
    if bind[0] == 'glob' and index is not None:
        return (bind[1], index)
    return (bind[1], None)


def read(name, index, st, sc):
    if name in sc.selects:
        return sc.selects[name]
    bind = sc.bindings.get(name, ('glob', name))
    if bind[0] == 'const':
        return bind[1]
    return st[cell(name, index, sc)]


def text(e):
    kind = e[0]
    if kind == 'lit':
        return lit(e[1])
    if kind == 'var':
        return e[1]
    if kind == 'idx':
        return '%s[%s]' % (e[1], text(e[2]))
    if kind == 'neg':
        return '-(%s)' % text(e[1])
    if kind == 'not':
        return '!(%s)' % text(e[1])
    if kind == 'cond':
        return '(%s ? %s : %s)' % (text(e[1]), text(e[2]), text(e[3]))
    return '(%s %s %s)' % (text(e[2]), e[1], text(e[3]))


class Net:
    pass


def draw(rnd):
    net = Net()
    net.globals = {}  # name -> (lo, hi, init)
    for i in range(rnd.randint(1, 3)):
        lo, hi = rnd.choice(RANGES)
        net.globals['g%d' % i] = (lo, hi, rnd.choice([lo, hi, max(lo, min(hi, 0)), rnd.randint(lo, hi)]))
    lo, hi = rnd.choice(RANGES[:3] + RANGES[4:5])
    net.array = ('a', lo, hi, [rnd.randint(lo, hi) for _ in range(3)])
    net.urgent = rnd.random() < 0.3
    net.burgent = rnd.random() < 0.3
    # One template with many parameters, drawn once; every process is an
    # instance of it, so the parameters' bindings vary across processes.
    net.params = []
    gnames = sorted(net.globals)
    for g in gnames:
        if rnd.random() < 0.7:
            net.params.append(('ref', 'r%d' % len(net.params), g))
    net.params.append(('arr', 'arr', None))
    net.params.append(('const', 'k', None))
    net.params.append(('val', 'v', None))
    net.params.append(('chan', 'ch', None))
    net.params.append(('bchan', 'bc', None))
    net.params.append(('id', 'id', None))
    rnd.shuffle(net.params)
    net.vrange = rnd.choice([(0, 3), (-4, 4), (INT_MAX - 3, INT_MAX)])
    net.locations = rnd.randint(2, 4)
    net.kinds = [rnd.choice(['', '', '', 'urgent', 'committed']) for _ in range(net.locations)]
    net.kinds[0] = rnd.choice(['', '', '', 'committed'])
    net.edges = [draw_edge(rnd, net) for _ in range(rnd.randint(3, 8))]
    # Most random guards and synchronisations block; edges out of the
    # initial location keep more networks moving.
    for e in net.edges[:2]:
        e['src'] = 0
    # Processes: some instances given whole, one instance of a partial
    # instance, the rest by the free id on the system line.
    net.procs = []
    for p in range(rnd.randint(1, 2)):
        args = {'arr': 'a'}
        for kind, name, g in net.params:
            if kind == 'ref':
                args[name] = rnd.choice([g] * 3 + [h for h in gnames if net.globals[h][:2] == net.globals[g][:2]])
            elif kind == 'const':
                args[name] = rnd.choice([0, 1, 2, -1, INT_MAX, INT_MIN, 3])
            elif kind == 'val':
                args[name] = rnd.randint(*net.vrange)
            elif kind == 'chan':
                args[name] = rnd.randint(0, 1)
            elif kind == 'bchan':
                args[name] = rnd.randint(0, 1)
            elif kind == 'id':
                args[name] = rnd.randint(0, 1)
        net.procs.append(('P%d' % p, args))
    net.free = rnd.random() < 0.6
    net.chained = [rnd.random() < 0.4 for _ in net.procs]
    if net.free:
        args = {'arr': 'a'}
        for kind, name, g in net.params:
            if kind == 'ref':
                args[name] = rnd.choice([h for h in gnames if net.globals[h][:2] == net.globals[g][:2]])
            elif kind == 'const':
                args[name] = rnd.choice([0, 1, 2])
            elif kind == 'val':
                args[name] = rnd.randint(*net.vrange)
            elif kind in ('chan', 'bchan'):
                args[name] = rnd.choice([0, 1, 'id'])
        net.freeargs = args
    return net


def int_names(net):
    """(name, is array, writable) of the integers a template text reads."""
    names = [('arr', True, True), ('v', False, True), ('k', False, False), ('id', False, False)]
    names += [(name, False, True) for kind, name, _ in net.params if kind == 'ref']
    names += [(g, False, True) for g in sorted(net.globals)]
    return names


def draw_expr(rnd, net, sels, depth, boolean=False):
    names = [n for n in int_names(net)]
    if depth <= 0 or rnd.random() < 0.3:
        r = rnd.random()
        if sels and r < 0.25:
            return ('var', rnd.choice(sels))
        if r < 0.45:
            return ('lit', rnd.choice([0, 1, 2, 3, -1, INT_MAX, INT_MIN, INT_MAX - 1, 1 << 30, 7]))
        name, isarr, _ = rnd.choice(names)
        if isarr:
            return ('idx', name, draw_index(rnd, net, sels))
        return ('var', name)
    if boolean:
        r = rnd.random()
        if r < 0.2:
            return ('bin', rnd.choice(['&&', '||']), draw_expr(rnd, net, sels, depth - 1, True),
                    draw_expr(rnd, net, sels, depth - 1, True))
        if r < 0.3:
            return ('not', draw_expr(rnd, net, sels, depth - 1, True))
        return ('bin', rnd.choice(['<', '<=', '==', '!=', '>=', '>']), draw_expr(rnd, net, sels, depth - 1),
                draw_expr(rnd, net, sels, depth - 1))
    r = rnd.random()
    if r < 0.6:
        return ('bin', rnd.choice(['+', '-', '*', '+', '-']), draw_expr(rnd, net, sels, depth - 1),
                draw_expr(rnd, net, sels, depth - 1))
    if r < 0.75:
        return ('bin', rnd.choice(['/', '%']), draw_expr(rnd, net, sels, depth - 1),
                ('lit', rnd.choice([2, 3, 7, -2, 1 << 16])))
    if r < 0.85:
        return ('neg', draw_expr(rnd, net, sels, depth - 1))
    return ('cond', draw_expr(rnd, net, sels, depth - 1, True), draw_expr(rnd, net, sels, depth - 1),
            draw_expr(rnd, net, sels, depth - 1))


def draw_index(rnd, net, sels):
    """An index into a[3] that stays inside it."""
    r = rnd.random()
    inside = [s for s in sels if s in net.index_selects]
    if inside and r < 0.5:
        return ('var', rnd.choice(inside))
    if r < 0.7:
        return ('lit', rnd.randint(0, 2))
    return ('var', 'id')


def draw_edge(rnd, net):
    e = {}
    e['src'] = rnd.randrange(net.locations)
    e['dst'] = rnd.randrange(net.locations)
    e['selects'] = []
    if rnd.random() < 0.5:
        e['selects'].append(('s', rnd.choice([(0, 1), (0, 2), (-1, 1)])))
        if rnd.random() < 0.3:
            e['selects'].append(('t', (0, 1)))
    sels = [s for s, _ in e['selects']]
    net.index_selects = [s for s, (lo, hi) in e['selects'] if lo >= 0 and hi <= 2]
    e['guard'] = draw_expr(rnd, net, sels, 2, True) if rnd.random() < 0.45 else None
    r = rnd.random()
    if r < 0.4:
        e['sync'] = None
    else:
        bcast = rnd.random() < 0.5
        send = rnd.random() < 0.4
        idx = rnd.random()
        if idx < 0.4:
            chan = ('param',)
        elif idx < 0.7 or 't' not in sels:
            chan = ('lit', rnd.randint(0, 1))
        else:
            chan = ('sel', 't')  # a select over the channel's cells
        e['sync'] = (bcast, send, chan)
    e['updates'] = []
    for _ in range(rnd.randint(0, 3)):
        name, isarr, writable = rnd.choice([n for n in int_names(net) if n[2]])
        target = ('idx', name, draw_index(rnd, net, sels)) if isarr else ('var', name)
        e['updates'].append((target, draw_expr(rnd, net, sels, 2)))
    return e


def target_range(net, name):
    if name == 'arr':
        return net.array[1], net.array[2]
    if name == 'v':
        return net.vrange
    for kind, pname, g in net.params:
        if kind == 'ref' and pname == name:
            return net.globals[g][:2]
    return net.globals[name][:2]


def clamp_expr(e, lo, hi):
    return ('cond', ('bin', '>', e, ('lit', hi)), ('lit', hi), ('cond', ('bin', '<', e, ('lit', lo)), ('lit', lo), e))


def type_of(lo, hi):
    return 'int[%s,%s]' % (lit(lo), lit(hi))


def chan_text(net, chan, bcast):
    if chan[0] == 'param':
        return 'bc' if bcast else 'ch'
    array = 'b' if bcast else 'c'
    if chan[0] == 'lit':
        return '%s[%d]' % (array, chan[1])
    return '%s[%s]' % (array, chan[1])


def xml_escape(s):
    return s.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;')


def ref_type(net, g):
    return type_of(*net.globals[g][:2])


def param_text(net, kind, name, g):
    if kind == 'ref':
        return '%s &%s' % (ref_type(net, g), name)
    if kind == 'arr':
        return '%s &arr[3]' % type_of(net.array[1], net.array[2])
    if kind == 'const':
        return 'const int k'
    if kind == 'val':
        return '%s v' % type_of(*net.vrange)
    if kind == 'chan':
        return ('urgent ' if net.urgent else '') + 'chan &ch'
    if kind == 'bchan':
        return ('urgent ' if net.burgent else '') + 'broadcast chan &bc'
    return 'const int[0,1] id'


def arg_text(net, kind, name, value):
    if kind == 'ref':
        return value
    if kind == 'arr':
        return 'a'
    if kind in ('const', 'val'):
        return lit(value) if isinstance(value, int) else value
    if kind == 'chan':
        return 'c[%s]' % value
    if kind == 'bchan':
        return 'b[%s]' % value
    return str(value)


def guard_of(net, e):
    parts = []
    if e['guard'] is not None:
        parts.append(e['guard'])
    g = None
    for p in parts:
        g = p if g is None else ('bin', '&&', g, p)
    return g


def updates_of(net, e):
    out = []
    for target, value in e['updates']:
        lo, hi = target_range(net, target[1])
        out.append((target, clamp_expr(value, lo, hi)))
    return out


def document(net):
    decl = []
    for g in sorted(net.globals):
        lo, hi, init = net.globals[g]
        decl.append('%s %s = %s;' % (type_of(lo, hi), g, lit(init)))
    _, lo, hi, init = net.array
    decl.append('%s a[3] = {%s};' % (type_of(lo, hi), ', '.join(lit(v) for v in init)))
    decl.append('%schan c[2];' % ('urgent ' if net.urgent else ''))
    decl.append('%sbroadcast chan b[2];' % ('urgent ' if net.burgent else ''))
    params = ', '.join(param_text(net, *p) for p in net.params)
    locs = ''
    for i, kind in enumerate(net.kinds):
        locs += '<location id="l%d"><name>L%d</name>%s</location>' % (i, i, '<%s/>' % kind if kind else '')
    edges = ''
    for e in net.edges:
        labels = ''
        if e['selects']:
            labels += '<label kind="select">%s</label>' % xml_escape(
                ', '.join('%s : int[%d,%d]' % (s, lo, hi) for s, (lo, hi) in e['selects']))
        g = guard_of(net, e)
        if g is not None:
            labels += '<label kind="guard">%s</label>' % xml_escape(text(g))
        if e['sync'] is not None:
            bcast, send, chan = e['sync']
            labels += '<label kind="synchronisation">%s%s</label>' % (chan_text(net, chan, bcast), '!' if send else '?')
        ups = updates_of(net, e)
        if ups:
            labels += '<label kind="assignment">%s</label>' % xml_escape(
                ', '.join('%s = %s' % (text(t), text(v)) for t, v in ups))
        edges += '<transition><source ref="l%d"/><target ref="l%d"/>%s</transition>' % (e['src'], e['dst'], labels)
    template = '<template><name>T</name><parameter>%s</parameter>%s<init ref="l0"/>%s</template>' % (
        xml_escape(params), locs, edges)
    system = []
    names = []
    for i, (name, args) in enumerate(net.procs):
        if net.chained[i]:
            # An instance of an instance that leaves k to the last step.
            inner = ', '.join('kk' if k == 'const' else arg_text(net, k, n, args[n]) for k, n, _ in net.params)
            system.append('I%s(const int kk) = T(%s);' % (name, inner))
            system.append('%s = I%s(%s);' % (name, name, lit(args['k'])))
        else:
            system.append('%s = T(%s);' % (name, ', '.join(arg_text(net, k, n, args[n]) for k, n, _ in net.params)))
        names.append(name)
    if net.free:
        own = ', '.join(arg_text(net, k, n, net.freeargs[n]) if k != 'id' else 'id' for k, n, _ in net.params)
        system.append('F(const int[0,1] id) = T(%s);' % own)
        names.append('F')
    system.append('system %s;' % ', '.join(names))
    return '<nta><declaration>%s</declaration>%s<system>%s</system></nta>' % (
        xml_escape(' '.join(decl)), template, xml_escape(' '.join(system)))


class Proc:
    def __init__(self, name, bindings, locals_):
        self.name = name
        self.bindings = bindings
        self.locals = locals_


def processes(net):
    """The processes in system order, each with its bindings and the
    initial values of its own variables."""
    out = []

    def make(name, args, idv):
        bindings = {}
        for kind, pname, _ in net.params:
            if kind == 'ref':
                bindings[pname] = ('glob', args[pname])
            elif kind == 'arr':
                bindings[pname] = ('arr', 'a')
            elif kind == 'const':
                bindings[pname] = ('const', args[pname])
            elif kind == 'val':
                bindings[pname] = ('local', name + '.v')
            elif kind == 'id':
                bindings[pname] = ('const', idv)
            elif kind in ('chan', 'bchan'):
                value = args[pname]
                bindings[pname] = ('chan', idv if value == 'id' else value)
        return Proc(name, bindings, {name + '.v': args['v']})

    for name, args in net.procs:
        out.append(make(name, args, args['id']))
    if net.free:
        for idv in (0, 1):
            out.append(make('F(%d)' % idv, net.freeargs, idv))
    return out


class Semantics:
    def __init__(self, net):
        self.net = net
        self.procs = processes(net)
        keys = [(g, None) for g in sorted(net.globals)] + [('a', i) for i in range(3)]
        keys += [(p.name + '.v', None) for p in self.procs]
        self.keys = keys

    def initial(self):
        vals = {}
        for g, (lo, hi, init) in self.net.globals.items():
            vals[(g, None)] = init
        for i, v in enumerate(self.net.array[3]):
            vals[('a', i)] = v
        for p in self.procs:
            for k, v in p.locals.items():
                vals[(k, None)] = v
        return (tuple(0 for _ in self.procs), tuple(vals[k] for k in self.keys))

    def unpack(self, state):
        return state[0], dict(zip(self.keys, state[1]))

    def instances(self, pi, locs, vals):
        """(edge, scope, channel or None) of each edge instance of process pi
        enabled by its own guard in this state."""
        p = self.procs[pi]
        out = []
        for e in self.net.edges:
            if e['src'] != locs[pi]:
                continue
            ranges = [range(lo, hi + 1) for _, (lo, hi) in e['selects']]
            for combo in itertools.product(*ranges):
                sc = Scope(p.bindings, {s: v for (s, _), v in zip(e['selects'], combo)})
                g = guard_of(self.net, e)
                if g is not None and not ev(g, vals, sc):
                    continue
                chan = None
                if e['sync'] is not None:
                    bcast, send, c = e['sync']
                    if c[0] == 'param':
                        index = p.bindings['bc' if bcast else 'ch'][1]
                    elif c[0] == 'lit':
                        index = c[1]
                    else:
                        index = sc.selects[c[1]]
                    chan = (bcast, send, index)
                out.append((e, sc, chan))
        return out

    def apply(self, vals, e, sc):
        for target, value in updates_of(self.net, e):
            v = ev(value, vals, sc)
            index = ev(target[2], vals, sc) if target[0] == 'idx' else None
            vals[cell(target[1], index, sc)] = v

    def successors(self, state):
        """(successor states, may wait for ever)."""
        locs, vals = self.unpack(state)
        inst = [self.instances(pi, locs, vals) for pi in range(len(self.procs))]
        committed = [self.net.kinds[locs[pi]] == 'committed' for pi in range(len(self.procs))]
        anyc = any(committed)
        urgent_loc = any(self.net.kinds[l] in ('urgent', 'committed') for l in locs)
        urgent_sync = False
        moves = []  # (participants [(pi, e, sc)])
        for pi, lst in enumerate(inst):
            for e, sc, chan in lst:
                if chan is None:
                    moves.append([(pi, e, sc)])
                    continue
                bcast, send, index = chan
                if not send:
                    continue
                if not bcast:
                    for qi, lst2 in enumerate(inst):
                        if qi == pi:
                            continue
                        for e2, sc2, chan2 in lst2:
                            if chan2 == (False, False, index):
                                moves.append([(pi, e, sc), (qi, e2, sc2)])
                                if self.net.urgent:
                                    urgent_sync = True
                else:
                    if self.net.burgent:
                        urgent_sync = True
                    choices = []
                    for qi, lst2 in enumerate(inst):
                        if qi == pi:
                            continue
                        rec = [(qi, e2, sc2) for e2, sc2, chan2 in lst2 if chan2 == (True, False, index)]
                        if rec:
                            choices.append(rec)
                    for combo in itertools.product(*choices):
                        moves.append([(pi, e, sc)] + list(combo))
        out = []
        for move in moves:
            if anyc and not any(committed[pi] for pi, _, _ in move):
                continue
            nv = dict(vals)
            nl = list(locs)
            for pi, e, sc in move:
                self.apply(nv, e, sc)
            for pi, e, sc in move:
                nl[pi] = e['dst']
            out.append((tuple(nl), tuple(nv[k] for k in self.keys)))
        return out, not urgent_loc and not urgent_sync


def explore(sem):
    init = sem.initial()
    succ = {}
    wait = [init]
    seen = {init}
    while wait:
        s = wait.pop()
        nexts, delay = sem.successors(s)
        succ[s] = (nexts, delay)
        for t in nexts:
            if t not in seen:
                seen.add(t)
                wait.append(t)
        if len(seen) > 20000:
            return None, None
    return init, succ


# Atoms of queries: ('loc', pi, l), ('cmp', key, op, value), ('dead',).

def holds(f, state, sem, succ):
    kind = f[0]
    if kind == 'loc':
        return state[0][f[1]] == f[2]
    if kind == 'cmp':
        _, vals = sem.unpack(state)
        a, b = vals[f[1]], f[3]
        return {'<': a < b, '<=': a <= b, '==': a == b, '!=': a != b, '>=': a >= b, '>': a > b}[f[2]]
    if kind == 'dead':
        return not succ[state][0]
    if kind == 'not':
        return not holds(f[1], state, sem, succ)
    if kind == 'and':
        return holds(f[1], state, sem, succ) and holds(f[2], state, sem, succ)
    return holds(f[1], state, sem, succ) or holds(f[2], state, sem, succ)


def ftext(f, sem):
    kind = f[0]
    if kind == 'loc':
        return '%s.L%d' % (sem.procs[f[1]].name, f[2])
    if kind == 'cmp':
        key = f[1]
        name = key[0] if key[1] is None else '%s[%d]' % key
        return '%s %s %s' % (name, f[2], lit(f[3]))
    if kind == 'dead':
        return 'deadlock'
    if kind == 'not':
        return '(not (%s))' % ftext(f[1], sem)  # 'not' binds looser than '&&'
    return '(%s %s %s)' % (ftext(f[1], sem), '&&' if kind == 'and' else '||', ftext(f[2], sem))


def draw_formula(rnd, sem, states, depth, dead):
    if depth <= 0 or rnd.random() < 0.4:
        r = rnd.random()
        if dead and r < 0.1:
            return ('dead',)
        if r < 0.5:
            pi = rnd.randrange(len(sem.procs))
            return ('loc', pi, rnd.randrange(sem.net.locations))
        key = rnd.choice(sem.keys)
        s = rnd.choice(states)
        value = sem.unpack(s)[1][key]
        value = rnd.choice([value, value, wrap(value + 1), wrap(value - 1)])
        return ('cmp', key, rnd.choice(['<', '<=', '==', '!=', '>=', '>']), value)
    r = rnd.random()
    if r < 0.2:
        return ('not', draw_formula(rnd, sem, states, depth - 1, dead))
    return (rnd.choice(['and', 'or']), draw_formula(rnd, sem, states, depth - 1, dead),
            draw_formula(rnd, sem, states, depth - 1, dead))


def can_stay(sem, succ, inside):
    """The states in `inside` from which a maximal run stays in it: a
    greatest fixed point of 'ends here (waits for ever or has no step) or
    has a step to a state that can stay'."""
    good = set(inside)
    changed = True
    while changed:
        changed = False
        for s in list(good):
            nexts, delay = succ[s]
            if delay or not nexts:
                continue
            if not any(t in good for t in nexts):
                good.discard(s)
                changed = True
    return good


def decide(kind, f, g, sem, init, succ):
    states = list(succ)
    if kind == 'E<>':
        return any(holds(f, s, sem, succ) for s in states)
    if kind == 'A[]':
        return all(holds(f, s, sem, succ) for s in states)
    if kind == 'E[]':
        return init in can_stay(sem, succ, [s for s in states if holds(f, s, sem, succ)])
    if kind == 'A<>':
        return init not in can_stay(sem, succ, [s for s in states if not holds(f, s, sem, succ)])
    # f --> g: from every reachable f state every maximal run meets g.
    avoid = can_stay(sem, succ, [s for s in states if not holds(g, s, sem, succ)])
    return not any(holds(f, s, sem, succ) and s in avoid for s in states)


OPTION_SETS = [
    [],
    ['order 1', 'reuse 1'],
    ['order 1', 'trace 1', 'reduction 0'],
    ['order 2', 'reuse 1', 'representation 0'],
    ['order 0', 'trace 2', 'reduction 2'],
    ['reduction 2', 'reuse 1', 'representation 3'],
    ['trace 3', 'order 1'],
    ['order 6', 'trace 1', 'reuse 1'],
    ['representation 2', 'hashsize 14', 'reduction 0'],
    ['extrapolation 1', 'order 1', 'trace 2', 'representation 1'],
]
# Approximate representations may leave a verdict open (M or N) but never
# give a wrong definite one.
APPROXIMATE = ('representation 2', 'representation 3')


# Seconds an engine gets for one network's queries.  A large state space
# under a slow option set can take longer on a loaded machine; such a
# network is counted and its seed printed, and the run goes on.
ENGINE_SECONDS = 120


def run_engine(server, doc, queries, options):
    """The engine's answer lines, its standard error and exit status; None
    when it did not end in time."""
    lines = ['newXMLSystem3', doc, '.']
    if options:
        lines += ['setOptions'] + options + ['.']
    for q in queries:
        lines += ['modelCheck', q, '.']
    lines.append('quit')
    try:
        p = subprocess.run([server], input='\n'.join(lines) + '\n', capture_output=True, text=True,
                           timeout=ENGINE_SECONDS)
    except subprocess.TimeoutExpired:
        return None
    return p.stdout.split('\n'), p.stderr, p.returncode


def answers(out):
    """The verdict letters of the modelCheck answers, 'error: ...' for an
    error answer (the load's included)."""
    letters = []
    for i, line in enumerate(out[:-1]):
        if line == 'ok' and out[i + 1] in ('T', 'F', 'M', 'N', 'E') and out[i + 2] == 'sup:':
            # A supremum: the letter and the bounds, in the order asked.
            bounds = []
            k = i + 3
            while k < len(out) and out[k] != '.':
                bounds.append(out[k].rsplit(' ', 1)[-1])
                k += 1
            letters.append('%s %s' % (out[i + 1], ' '.join(bounds)))
        elif line == 'ok' and out[i + 1] in ('T', 'F', 'M', 'N', 'E'):
            letters.append(out[i + 1] if out[i + 1] != 'E' else 'E: ' + out[i + 2])
        elif line == 'error':
            letters.append('error: ' + out[i + 1])
    return letters


def main():
    args = sys.argv[1:]
    verbose = '-v' in args
    args = [a for a in args if a != '-v']
    server, count, seed = args[0], int(args[1]), int(args[2])
    failures = 0
    checked = skipped = slow = 0
    for n in range(count):
        rnd = random.Random(seed + n)
        net = draw(rnd)
        sem = Semantics(net)
        init, succ = explore(sem)
        if succ is None:
            skipped += 1
            continue
        doc = document(net)
        states = list(succ)
        queries = []
        for _ in range(6):
            kind = rnd.choice(['E<>', 'A[]', 'E<>', 'A[]', 'E[]', 'A<>', '-->', 'sup'])
            if kind == 'sup':
                # The greatest values of some integers over the reachable
                # states, and of a sum that may wrap round.
                keys = rnd.sample(sem.keys, min(len(sem.keys), rnd.randint(1, 3)))
                names = [key[0] if key[1] is None else '%s[%d]' % key for key in keys]
                tops = [max(sem.unpack(s)[1][key] for s in states) for key in keys]
                if len(keys) > 1 and rnd.random() < 0.5:
                    names.append('%s + %s' % (names[0], names[1]))
                    tops.append(max(wrap(sem.unpack(s)[1][keys[0]] + sem.unpack(s)[1][keys[1]]) for s in states))
                queries.append(('sup: ' + ', '.join(names), 'T ' + ' '.join(str(t) for t in tops)))
                continue
            dead = kind in ('E<>', 'A[]')
            f = draw_formula(rnd, sem, states, 2, dead)
            g = draw_formula(rnd, sem, states, 2, False) if kind == '-->' else None
            q = ('%s --> %s' % (ftext(f, sem), ftext(g, sem))) if g else '%s %s' % (kind, ftext(f, sem))
            queries.append((q, decide(kind, f, g, sem, init, succ)))
        options = rnd.choice(OPTION_SETS)
        ran = run_engine(server, doc, [q for q, _ in queries], options)
        if ran is None:
            slow += 1
            print('seed %d: no answer within %d s under options %s (%d states); not judged' %
                  (seed + n, ENGINE_SECONDS, options, len(succ)), file=sys.stderr)
            continue
        out, err, rc = ran
        letters = answers(out)
        problem = None
        if verbose:
            print(seed + n, len(succ), letters, file=sys.stderr)
        elif (n + 1) % 250 == 0:
            print('%d networks, %d failed' % (n + 1, failures), file=sys.stderr)
        bad = problem is not None or rc != 0 or err or len(letters) != len(queries)
        if not bad:
            for (q, want), got in zip(queries, letters):
                if isinstance(want, str):
                    if got == want:
                        continue
                    # Convex hulls may call a supremum approximate; bit-state
                    # hashing may also miss the states of the greatest values.
                    wants, gots = want.split()[1:], got.split()[1:]
                    if got[0] == 'M' and len(gots) == len(wants) and (
                            ('representation 3' in options and gots == wants) or
                            ('representation 2' in options and all(int(g) <= int(w) for g, w in zip(gots, wants)))):
                        continue
                    bad = True
                    continue
                exact = {'T': True, 'F': False}.get(got)
                # Bit-state hashing and convex hulls may answer "maybe".
                if exact is None and got in ('M', 'N') and any(o in options for o in APPROXIMATE):
                    continue
                if exact != want:
                    bad = True
        checked += 1
        if bad:
            failures += 1
            print('seed %d: options %s rc %d' % (seed + n, options, rc))
            print(doc)
            if problem:
                print('problem:', problem)
            if err:
                print('stderr:', err[:2000])
            for i, (q, want) in enumerate(queries):
                got = letters[i] if letters and i < len(letters) else None
                print('  %s   want %s got %s' % (q, want if isinstance(want, str) else 'T' if want else 'F', got))
            sys.stdout.flush()
    print('checked %d networks, skipped %d (too many states), %d not answered within %d s, %d failed' %
          (checked, skipped, slow, ENGINE_SECONDS, failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
