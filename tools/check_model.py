#!/usr/bin/env python3
"""Checks queries against a model with the Veskar engine and prints the verdicts.

    python3 tools/check_model.py MODEL.xml 'E<> P.B' 'A[] not deadlock'
    python3 tools/check_model.py MODEL.xml -q QUERIES.txt -o trace=1

The model (an XML document) is loaded with newXMLSystem2, every query is
checked with modelCheck, and each answer is printed on a line of its own:
the query, the verdict letter and its meaning, then the message and the
trace if there are any.  A query file holds one query per line; empty
lines and lines starting with // are skipped.  -o NAME=VALUE sets an
option of setOptions (docs/protocol.md lists them), e.g. -o trace=1 for
traces.  --session prints the session instead of running it, for
`build/bin/veskar-server < session.txt`.

Exit status: 0 when the model was loaded and every query got a verdict
T, F, M or N; 1 when the model was refused or a query was answered with
an error or the letter E; 2 for wrong arguments or an engine that ended
without answering.
"""

import argparse
import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

VERDICTS = {
    "T": "holds",
    "F": "does not hold",
    "M": "maybe holds",
    "N": "maybe does not hold",
    "E": "the check ended in an error",
}

DEFAULT_ENGINE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "bin",
                              "veskar-server")


class EngineFailure(Exception):
    """The engine's output ended or broke off where an answer was due."""


class Answers:
    """Reads the engine's output in the protocol's framing."""

    def __init__(self, data):
        self.data = data
        self.at = 0

    def line(self):
        end = self.data.find(b"\n", self.at)
        if end < 0:
            raise EngineFailure("the engine's output ended early")
        text = self.data[self.at:end].decode("utf-8", "replace")
        self.at = end + 1
        return text

    def expect(self, text):
        got = self.line()
        if got != text:
            raise EngineFailure("expected %r, the engine wrote %r" % (text, got))

    def until_dot(self):
        """The lines up to a line "." alone, which is read too."""
        while True:
            line = self.line()
            if line == ".":
                return
            yield line

    def words(self):
        """A line of blank-separated words followed by a line ".", as a list."""
        words = self.line().split()
        self.expect(".")
        return words

    def block(self):
        """A dot-stuffed text block: ".." is one dot, "." and a newline end it."""
        out = bytearray()
        data = self.data
        while True:
            if self.at >= len(data):
                raise EngineFailure("the engine's output ended inside a text block")
            c = data[self.at:self.at + 1]
            if c == b".":
                if data[self.at + 1:self.at + 2] == b".":
                    out += b"."
                    self.at += 2
                    continue
                if data[self.at + 1:self.at + 2] == b"\n":
                    self.at += 2
                    return out.decode("utf-8", "replace")
                raise EngineFailure("a single dot inside a text block")
            out += c
            self.at += 1


class ModelNames:
    """Location and edge names of the templates, read from the document.

    The engine numbers locations and edges in document order; when the
    document cannot be read here, numbers are shown instead of names.
    """

    def __init__(self, text):
        self.locations = {}
        self.edges = {}
        try:
            root = ElementTree.fromstring(text)
        except ElementTree.ParseError:
            return
        for template in root.iter("template"):
            name = (template.findtext("name") or "").strip()
            names = {}
            ordered = []
            for location in template.findall("location"):
                shown = (location.findtext("name") or "").strip() or location.get("id", "")
                names[location.get("id")] = shown
                ordered.append(shown)
            edges = []
            for transition in template.findall("transition"):
                source = transition.find("source")
                target = transition.find("target")
                edges.append((names.get(source.get("ref") if source is not None else None, "?"),
                              names.get(target.get("ref") if target is not None else None, "?")))
            self.locations[name] = ordered
            self.edges[name] = edges

    def location(self, template, number):
        names = self.locations.get(template, [])
        return names[number] if 0 <= number < len(names) else str(number)

    def edge(self, template, number):
        edges = self.edges.get(template, [])
        if 0 <= number < len(edges):
            return "%s -> %s" % edges[number]
        return "edge %d" % number


class Model:
    """What the load answer tells about the accepted model."""

    def __init__(self, variables, clocks, processes, names):
        self.variables = variables
        self.clocks = clocks
        self.processes = processes  # (name, template) in process order
        self.names = names

    def clock(self, index):
        return self.clocks[index] if 0 <= index < len(self.clocks) else "clock%d" % index

    def constraint(self, i, j, value):
        c, strict = value >> 1, value & 1
        if i == j or (i == 0 and c == 0 and not strict):
            return None  # diagonal, or "at least 0"
        if j == 0:
            return "%s %s %d" % (self.clock(i), "<" if strict else "<=", c)
        if i == 0:
            return "%s %s %d" % (self.clock(j), ">" if strict else ">=", -c)
        return "%s - %s %s %d" % (self.clock(i), self.clock(j), "<" if strict else "<=", c)

    def state(self, answers):
        locations = [int(n) for n in answers.words()]
        zone = []
        for line in answers.until_dot():
            i, j, value = (int(n) for n in line.split())
            answers.expect(".")
            text = self.constraint(i, j, value)
            if text is not None:
                zone.append(text)
        values = answers.words()
        parts = [", ".join("%s.%s" % (name, self.names.location(template, number))
                           for (name, template), number in zip(self.processes, locations))]
        if zone:
            parts.append(", ".join(zone))
        if values:
            parts.append(", ".join("%s = %s" % pair for pair in zip(self.variables, values)))
        return "; ".join(parts)

    def transition(self, answers):
        numbers = [int(n) for n in answers.words()]
        steps = []
        for k in range(numbers[0]):
            process, edge = numbers[1 + 2 * k], numbers[2 + 2 * k] - 1
            name, template = self.processes[process]
            steps.append("%s: %s" % (name, self.names.edge(template, edge)))
        return ", ".join(steps)


def read_load_answer(answers, names, out):
    """Prints the refusal or the errors; the Model when it was accepted."""
    first = answers.line()
    if first == "error":
        out.write("model refused: %s\n" % answers.line())
        answers.expect(".")
        return None
    if first != "ok":
        raise EngineFailure("expected the answer to the model, the engine wrote %r" % first)
    records = []
    for kind in answers.until_dot():
        path = answers.block()
        start_line, start_column, end_line, end_column = answers.line().split()
        message = answers.block()
        records.append("%s at %s %s:%s-%s:%s: %s" % (kind, path, start_line, start_column, end_line,
                                                   end_column, message))
    accepted = answers.line() == "1"
    for record in records:
        out.write(("" if accepted else "model rejected: ") + record + "\n")
    if not accepted:
        return None
    variables = answers.words()
    clocks = answers.words()
    processes = []
    for name in answers.until_dot():
        template = answers.line()
        for _ in answers.until_dot():
            answers.block()  # a parameter's value
        processes.append((name, template))
    return Model(variables, clocks, processes, names)


def read_check_answer(answers, model, query, out):
    """Prints one query's answer; True when it got a verdict T, F, M or N."""
    first = answers.line()
    while first == "progress":
        answers.line()
        first = answers.line()
    if first == "error":
        out.write("%s: error: %s\n" % (query, answers.line()))
        answers.expect(".")
        return False
    if first != "ok":
        raise EngineFailure("expected the answer to %r, the engine wrote %r" % (query, first))
    letter = answers.line()
    out.write("%s: %s (%s)\n" % (query, letter, VERDICTS.get(letter, "unknown letter")))
    for line in answers.block().splitlines():
        out.write("    %s\n" % line)
    head = answers.line().split()
    length, loop = int(head[0]), int(head[1])
    if length >= 0:
        out.write("  trace of %d transition%s%s:\n" % (
            length, "" if length == 1 else "s",
            ", the last %d a cycle" % loop if loop > 0 else ""))
        out.write("    %s\n" % model.state(answers))
        for _ in range(length):
            out.write("      %s\n" % model.transition(answers))
            out.write("    %s\n" % model.state(answers))
        answers.expect("")
        answers.expect(".")
    return letter in ("T", "F", "M", "N")


def read_queries(arguments):
    queries = list(arguments.queries)
    for name in arguments.query_file:
        with open(name, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith("//"):
                    queries.append(line)
    return queries


def block_lines(text):
    """The text as lines of a block; None when a line is "." alone."""
    lines = text.replace("\r", "").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return None if "." in lines else lines


def session_text(options, model_text, queries):
    lines = []
    if options:
        lines += ["setOptions"] + options + ["."]
    lines += ["newXMLSystem2"] + block_lines(model_text) + ["."]
    for query in queries:
        lines += ["modelCheck", query, "."]
    lines.append("quit")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("model", help="the model, an XML document")
    parser.add_argument("queries", nargs="*", help="queries, each one argument")
    parser.add_argument("-q", "--query-file", action="append", default=[],
                        help="a file of queries, one per line")
    parser.add_argument("-o", "--option", action="append", default=[], metavar="NAME=VALUE",
                        help="an option of setOptions, e.g. trace=1")
    parser.add_argument("--engine", default=DEFAULT_ENGINE,
                        help="the engine to run (default: build/bin/veskar-server)")
    parser.add_argument("--session", action="store_true",
                        help="print the session instead of running it")
    arguments = parser.parse_intermixed_args()

    options = []
    for option in arguments.option:
        name, equals, value = option.partition("=")
        if not equals or not name or not value or " " in name:
            parser.error("an option is NAME=VALUE, not %r" % option)
        options.append("%s %s" % (name, value))
    with open(arguments.model, encoding="utf-8") as f:
        model_text = f.read()
    if block_lines(model_text) is None:
        parser.error("the model holds a line that is \".\" alone, which would end its block")
    queries = read_queries(arguments)
    if "." in queries:
        parser.error("a query \".\" would end its block")

    session = session_text(options, model_text, queries)
    if arguments.session:
        sys.stdout.write(session)
        return 0
    if not queries:
        parser.error("no query given")
    try:
        run = subprocess.run([arguments.engine], input=session.encode("utf-8"),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    except OSError as e:
        sys.stderr.write("cannot run %s: %s\n" % (arguments.engine, e))
        return 2

    out = sys.stdout
    answers = Answers(run.stdout)
    try:
        answers.expect("ok")
        answers.expect(".")
        if options:
            first = answers.line()
            if first == "error":
                out.write("options refused: %s\n" % answers.line())
                return 1
            answers.expect(".")
        model = read_load_answer(answers, ModelNames(model_text), out)
        if model is None:
            return 1
        all_answered = True
        for query in queries:
            all_answered = read_check_answer(answers, model, query, out) and all_answered
        return 0 if all_answered else 1
    except EngineFailure as e:
        sys.stderr.write("%s (engine status %d)\n%s" % (e, run.returncode,
                                                        run.stderr.decode("utf-8", "replace")))
        return 2


if __name__ == "__main__":
    sys.exit(main())
