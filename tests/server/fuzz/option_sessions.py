#!/usr/bin/env python3
"""One model checked again and again in one session while the options
change, each answer held to the one a fresh engine gives.

Each session loads a model of the transcripts or of seeds/ (those that
load), then runs 6 to 16 checks of every query kind (the queries of
random_sessions.py: E<>, A[], E[], A<>, -->, the robust forms, the
deadlock atom, sup:), with option blocks between them that change
reuse, trace 0-3, order, extrapolation, reduction, representation and
the hash size; a query is asked again now and then, right after it ran
or after other checks, so that reuse has stored states to continue from.
Every check is then asked of a fresh engine that loads the model, sets
the options the session had then and runs that query alone.

  - Without reuse in the session's settings and with a search order that
    draws nothing (not order 2), the whole answer (letter, message, trace)
    must be the fresh engine's, byte for byte: what ran before in the
    session must not leak into a check.
  - With reuse on, the letter and the message must be the fresh
    engine's, and a trace must come exactly where the fresh engine gives
    one; the trace itself may differ, since a continued search meets the
    goal where the stored states put it.  An evaluation error (E) against
    a definite verdict is allowed there: which of the two a search meets
    first depends on the order it visits states in.  So is a refusal for
    too many broadcast receivers where a fresh check answered: going
    over the stored states computes the successors that were not stored,
    also where a fresh check meets its goal in the initial state.
  - Under random depth-first search only E and definite letters are
    compared, outside bit-state hashing.
  - Under an address-space limit (ulimit -v) a check that runs out of
    memory on one side only is counted, not flagged: stored states kept
    for reuse take room, and where the heap lies moves the brink by about
    a megabyte from run to run.  The checks after it are compared as
    ever, so a command answered $memory_exhausted must leave the engine
    serving the next as a fresh one would.
Queries over meta variables are left out (passed states keep no meta
values).

    tests/server/fuzz/option_sessions.py [-j N] [-t SECONDS] SERVER COUNT SEED

OPTION_CHECKS (16) sets the most checks of a session; a larger value
keeps more stored states and option changes in one engine.

Prints each disagreement (seed, model, the options, the query, both
answers) and exits with status 1 when there was one.
"""
import argparse
import concurrent.futures
import os
import random
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# The model names and the query generator of random_sessions.py, without
# running its main.
_source = open(os.path.join(HERE, 'random_sessions.py')).read().rsplit('\nmain()', 1)[0]
RS = {'__name__': 'random_sessions', '__file__': os.path.join(HERE, 'random_sessions.py')}
exec(compile(_source, os.path.join(HERE, 'random_sessions.py'), 'exec'), RS)
sys.path.insert(0, HERE)
from run_sessions import meta_names  # noqa: E402

CHOICES = {'order': [0, 1, 2, 6], 'trace': [0, 1, 2, 3], 'reduction': [0, 1, 2],
           'representation': [0, 1, 2, 3], 'extrapolation': [0, 1, 2, 3, 4], 'hashsize': [12, 16, 20, 27],
           'reuse': ['1', '0', 'T', 'F']}
START = {'order': 0, 'trace': 0, 'reduction': 1, 'representation': 1, 'extrapolation': 0, 'hashsize': 27,
         'reuse': '0'}


def reuse_on(value):
    return str(value)[0] in 'T1'


def answer_after(lines, marker):
    """The modelCheck answer after the marker's error answer: ('error',
    message) or ('ok', letter, message lines, trace lines)."""
    try:
        i = lines.index(marker + ': Unknown command')
    except ValueError:
        return None
    j = i + 2
    while j < len(lines) and lines[j] == 'progress':
        j += 2
    if j + 1 >= len(lines):
        return None
    if lines[j] == 'error':
        return ('error', lines[j + 1])
    letter = lines[j + 1]
    k = j + 2
    while k < len(lines):
        stripped = lines[k].replace('..', '')
        k += 1
        if stripped.endswith('.'):
            break
    message = tuple(lines[j + 2:k])
    if k < len(lines) and lines[k] == '-1 0 ':
        return ('ok', letter, message, ('-1 0 ',))
    end = k
    while end + 1 < len(lines) and not (lines[end] == '' and lines[end + 1] == '.'):
        end += 1
    return ('ok', letter, message, tuple(lines[k:end + 2]))


def options_block(options):
    return 'setOptions\n' + ''.join('%s %s\n' % (k, options[k]) for k in sorted(options)) + '.\n'


def draw_session(models, seed):
    rng = random.Random(seed)
    random.seed(seed)  # the query generator draws from the module's generator
    model = rng.choice(models)
    options = dict(START)
    text = 'newXMLSystem3\n' + model.text + '\n.\n'
    if rng.random() < 0.5:
        options.update(reuse='1', representation=0)
        text += options_block(options)
    checks = []
    queries = []
    for n in range(rng.randint(6, int(os.environ.get('OPTION_CHECKS', '16')))):
        if rng.random() < 0.5:
            changes = {}
            for _ in range(rng.randint(1, 3)):
                name = rng.choice(sorted(CHOICES))
                changes[name] = rng.choice(CHOICES[name])
            options.update(changes)
            text += 'setOptions\n' + ''.join('%s %s\n' % kv for kv in changes.items()) + '.\n'
        if queries and rng.random() < 0.35:
            query = queries[-1] if rng.random() < 0.6 else rng.choice(queries)
        else:
            query = model.query()
            while set(re.findall(r'\w+', query)) & meta_names(model.text):
                query = model.query()
            queries.append(query)
        marker = '#check-%d' % n
        text += marker + '\nmodelCheck\n' + query + '\n.\n'
        checks.append((marker, query, dict(options), reuse_on(options['reuse'])))
    return model, text + 'quit\n', checks


def run(server, text, timeout):
    """The output lines, the exit status ('timeout' when the time ran out:
    the lines are those written by then) and standard error."""
    try:
        out = subprocess.run([server], input=text.encode('latin-1'), capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired as e:
        return (e.stdout or b'').decode('latin-1').split('\n'), 'timeout', ''
    return out.stdout.decode('latin-1').split('\n'), out.returncode, out.stderr.decode('latin-1')


EXHAUSTED = ('error', '$memory_exhausted')


def compare(mine, fresh, options, reused):
    """None when the answers agree as the rules above ask, else a reason."""
    if mine is None or fresh is None:
        return 'no answer' if mine != fresh else None
    if EXHAUSTED in (mine, fresh):
        # Under an address-space limit a check near it may run out on one
        # side only: stored states kept for reuse take room, and where the
        # heap and the mappings lie moves what fits by about a megabyte.
        return None
    if mine[0] != fresh[0]:
        # Continuing from stored states first goes over their successors
        # that were not stored, which a fresh check that meets its goal
        # at the start never computes.
        if reused and mine == ('error', '$Combinatorial_explosion_caused_overflow'):
            return None
        return 'one refused'
    if mine[0] == 'error':
        return None if mine == fresh else 'error texts differ'
    letters = (mine[1], fresh[1])
    if int(options['order']) == 2:
        if int(options['representation']) == 2:
            return None
        if set(letters) == {'T', 'F'}:
            return 'verdicts differ'
        return None
    if not reused:
        return None if mine == fresh else 'answers differ'
    if 'E' in letters:
        return None if letters[0] != letters[1] or mine[2] == fresh[2] else 'messages differ'
    if letters[0] != letters[1]:
        return 'verdicts differ'
    if mine[2] != fresh[2]:
        return 'messages differ'
    if (mine[3] == ('-1 0 ',)) != (fresh[3] == ('-1 0 ',)):
        return 'a trace on one side only'
    return None


MODELS = []  # filled before the workers start, which inherit it


def one(args):
    server, seed, timeout = args
    model, text, checks = draw_session(MODELS, seed)
    lines, status, err = run(server, text, timeout)
    problems = []
    tally = {}
    if status == 'timeout':
        # A loaded machine or a long check: compare what was answered.
        tally['sessions timed out'] = 1
    elif status != 0 or err:
        problems.append('session exit %s, stderr %s' % (status, err[:300]))
    answered = [c for c in checks if c[0] + ': Unknown command' in lines]
    if status == 'timeout' and answered:
        answered.pop()  # its answer may be cut short
    for marker, query, options, reused in answered:
        mine = answer_after(lines, marker)
        fresh_text = 'newXMLSystem3\n' + model.text + '\n.\n' + options_block(options) + marker + \
            '\nmodelCheck\n' + query + '\n.\nquit\n'
        if mine is None:
            continue  # not reached before the session's time ran out
        fresh_lines, fresh_status, fresh_err = run(server, fresh_text, timeout)
        if fresh_status == 'timeout':
            tally['fresh timed out'] = tally.get('fresh timed out', 0) + 1
            continue
        if fresh_status != 0 or fresh_err:
            problems.append('fresh engine exit %s, stderr %s' % (fresh_status, fresh_err[:300]))
        fresh = answer_after(fresh_lines, marker)
        reason = compare(mine, fresh, options, reused)
        key = 'unanswered' if mine is None else \
            'memory exhausted on one side' if EXHAUSTED in (mine, fresh) and mine != fresh else \
            'refused' if mine[0] == 'error' else \
            'random order' if int(options['order']) == 2 else 'after reuse' if reused else 'whole answer'
        tally[key] = tally.get(key, 0) + 1
        if reason:
            problems.append('%s: %s\n  query %r\n  options %s\n  session %r\n  fresh   %r' % (
                marker, reason, query, ' '.join('%s=%s' % kv for kv in sorted(options.items())), mine, fresh))
    return seed, problems, text, tally


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('-j', type=int, default=1)
    parser.add_argument('-t', type=float, default=30)
    parser.add_argument('server')
    parser.add_argument('count', type=int)
    parser.add_argument('seed', type=int)
    args = parser.parse_args()
    random.seed(0)  # the walks of the models draw too
    MODELS.extend(m for m in (RS['Model'](args.server, text) for text in RS['model_texts']()) if m.loaded)
    failures = 0
    totals = {}
    work = [(args.server, args.seed + n, args.t) for n in range(args.count)]
    with concurrent.futures.ProcessPoolExecutor(args.j) as pool:
        for seed, problems, text, tally in pool.map(one, work):
            for k, v in tally.items():
                totals[k] = totals.get(k, 0) + v
            if problems:
                failures += 1
                print('=== seed %d' % seed)
                for p in problems:
                    print(p)
                print('--- session:\n' + text)
                sys.stdout.flush()
    print('%d sessions from seed %d, %d with disagreements; checks compared: %s' % (
        args.count, args.seed, failures, ', '.join('%s %d' % kv for kv in sorted(totals.items()))))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
