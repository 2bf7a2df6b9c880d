#!/usr/bin/env python3
"""Where the processor time of a family's checks goes, and the stores' time per zone.

Runs bench/family_stats under `perf record` (software clock, fixed sampling
period, call graphs) for each query and splits the samples by the innermost
frame that belongs to one of these parts of the engine:

  store       the passed/waiting list, the passed lists of the liveness
              check, the coloured state set and the zone and discrete
              storages (CSS*, CSSPassed*, storage::, HashTable), with what
              they call (DBM relations, merges, decoding, copies);
  deadlock    the deadlock predicate (DeadlockHelper, DeadlockDetector, the
              deadlock expressions), with the successor stages it runs;
  successors  the transition, successor, delay and extrapolation stages of
              the searches;
  liveness    the liveness checker's own work (search path, stacks, cycles);
  other       the search driver, the query stage, reading the model.

Prints one row per query: verdict, stored and explored states (as
family_stats prints them), the check's processor seconds as sampled, the
store's seconds, the shares, and the store's microseconds per explored and
per stored state, with their ratio to the first query's (give `safety`
first to compare with the safety check).  Samples are counted on the
processor only, so other work on a shared machine changes them less than
it changes wall-clock times; repeat short checks (--runs) for enough
samples.

Needs perf and a Release build with frame pointers, for example

    cmake -S . -B build-perf -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKAR_BENCH=ON \\
        -DCMAKE_CXX_FLAGS=-fno-omit-frame-pointer
    bench/store_cost.py --stats build-perf/bench/family_stats fischer 7 safety deadlock leads-to

Not run by CI.
"""
import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

STORE = re.compile(r'^(CSS::|CSSPassed|PassedList::|PassedWaitingList::|storage::|HashTable::|'
                   r'non-virtual thunk to CSSPassed)')
DEADLOCK = re.compile(r'^(DeadlockHelper|DeadlockDetector|DeadlockExpr|NotDeadlockExpr|'
                      r'DeadlockPredicate)')
LIVENESS = re.compile(r'^(DFSStack::|SearchPath::|LivenessChecker::|LeadsToChecker::|WaitingStack|'
                      r'UnboundednessDetector)')
DRIVER = re.compile(r'^(ReachabilityFilter::|ModelChecker::)')
SUCCESSORS = re.compile(r'^(TransitionFilter|SuccessorFilter|LazyCopyFilter|CopyFilter|System::|'
                        r'ConvexDelayFilter|RestrictedDelayFilter|DelayFilter|'
                        r'LocalExtrapolationFilter|ExtrapolationFilter|pipeline::While|'
                        r'SourceFilter)')
PARTS = ('store', 'deadlock', 'successors', 'liveness', 'other')


def part_of(frames):
    """The part of one sample, frames from the innermost out."""
    for i, f in enumerate(frames):
        if STORE.match(f):
            return 'store'
        if DEADLOCK.match(f):
            return 'deadlock'
        if LIVENESS.match(f):
            return 'liveness'
        if DRIVER.match(f):
            return 'other'
        if SUCCESSORS.match(f):
            # The deadlock predicate runs the successor stages itself.
            for g in frames[i + 1:]:
                if DEADLOCK.match(g):
                    return 'deadlock'
                if STORE.match(g) or LIVENESS.match(g) or DRIVER.match(g):
                    break
            return 'successors'
    return 'other'


def count_parts(data):
    """Samples per part, and those outside the check (start-up, reading)."""
    script = subprocess.run(['perf', 'script', '-i', data, '-F', 'ip,sym'],
                            capture_output=True, text=True, check=True).stdout
    counts = collections.Counter()
    outside = 0
    frames = []
    for line in script.split('\n') + ['']:
        line = line.strip()
        if line:
            fields = line.split(None, 1)
            frames.append(fields[1] if len(fields) > 1 else '?')
            continue
        if frames:
            if any(f.startswith('ModelChecker::') for f in frames):
                counts[part_of(frames)] += 1
            else:
                outside += 1
        frames = []
    return counts, outside


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--stats', default=os.path.join(here, '..', 'build-release', 'bench',
                                                        'family_stats'))
    parser.add_argument('--runs', type=int, default=0,
                        help='runs per query (default: until 10,000 samples, at most 10)')
    parser.add_argument('--period', type=int, default=100000,
                        help='sampling period in nanoseconds of processor time')
    parser.add_argument('--trace', action='store_true', help='the option "trace 1"')
    parser.add_argument('family')
    parser.add_argument('n')
    parser.add_argument('queries', nargs='+')
    args = parser.parse_args()
    if not os.access(args.stats, os.X_OK):
        # perf reports a missing program with an empty message.
        sys.exit('no family_stats program at %s (give --stats)' % args.stats)

    print('| query | result stored explored | runs | check s | store s | store % | deadlock % '
          '| successors % | liveness % | other % | store us/explored | store us/stored |')
    print('|---|---|---|---|---|---|---|---|---|---|---|---|')
    first = None
    with tempfile.TemporaryDirectory() as scratch:
        for query in args.queries:
            counts = collections.Counter()
            line = ''
            runs = 0
            while True:
                data = os.path.join(scratch, 'perf-%d.data' % runs)
                command = [args.stats] + (['--trace'] if args.trace else []) + [
                    args.family, args.n, query]
                done = subprocess.run(['perf', 'record', '-q', '-e', 'cpu-clock', '-c',
                                       str(args.period), '-g', '-o', data] + command,
                                      capture_output=True, text=True)
                if done.returncode != 0:
                    sys.exit('perf record failed: ' + done.stderr.strip())
                line = done.stdout.split()
                inside, _ = count_parts(data)
                counts.update(inside)
                os.remove(data)
                runs += 1
                if args.runs > 0:
                    if runs == args.runs:
                        break
                elif sum(counts.values()) >= 10000 or runs == 10:
                    break
            total = sum(counts.values())
            if total == 0:
                sys.exit('no samples inside the check: is the build without frame pointers?')
            seconds = total * args.period / 1e9 / runs
            store = counts['store'] * args.period / 1e9 / runs
            stored, explored = int(line[1]), int(line[2])
            per = (1e6 * store / explored, 1e6 * store / stored)
            if first is None:
                first = per
            shares = ' | '.join('%.1f' % (100.0 * counts[p] / total) for p in PARTS)
            print('| %s | %s | %d | %.3f | %.3f | %s | %.2f (%.1fx) | %.2f (%.1fx) |' %
                  (query, ' '.join(line[:3]), runs, seconds, store, shares, per[0],
                   per[0] / first[0], per[1], per[1] / first[1]))
            sys.stdout.flush()


if __name__ == '__main__':
    main()
