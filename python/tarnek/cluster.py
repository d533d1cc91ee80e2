"""The package's work over many inputs on Dask's distributed scheduler: one task per input, its results
merged into one summary. No scheduling of our own: the tasks go to a distributed.Client, whose cluster
runs them where it has workers.

    from distributed import Client
    client = Client("tcp://scheduler:8786")          # or Client(LocalCluster(n_workers=8))
    fleet = tarnek.cluster.replay(client, captures, library="/opt/tarnek-new/lib/tarnek_driver.so")
    fleet.passes, fleet.totals, fleet.captures, fleet.differences
    grid = tarnek.cluster.characterise(client, frames=100)   # a tarnek.Characterisation, as on one machine
    cells = tarnek.cluster.compare_grid(client, dict(frames=100), set_b=["config.max_sigma=120"])  # per cell
    both = tarnek.cluster.compare(client, recordings, set_b=["config.max_sigma=120"], fail_if_worse="detection=1%")

Every worker runs the tasks with its own installation of this package and library (docs/python.md): a
path given is a path on the workers, and captures named by path must be readable there too, unless
ship=True sends each capture's bytes from here.

A kind of work is a TaskKind: `run(item, options)` does one input on a worker and returns plain data
(a dict that pickles), `merge(items, results)` makes one result of all of them here. Replay,
characterise (one task per grid cell), compare (one task per input) and compare-grid (one task per grid
cell per side) are the package's kinds; another
is one more TaskKind given to register(), after which run(client, "name", items, ...) spreads it alike. The task sent
is the kind's run function itself, so a kind defined in any module the workers can import works there
without being registered on them.
"""
import dataclasses
import os
import subprocess
import uuid

from . import _native
from . import characterising as _characterising
from . import comparing as _comparing
from . import replaying as _replay

KINDS = {}


@dataclasses.dataclass(frozen=True)
class TaskKind:
    """One kind of task: its name, the function that does one input on a worker, and the merge of all."""
    name: str
    run: object
    merge: object


def register(kind):
    """Makes a TaskKind available to run() by its name; its run function must be importable on the
    workers (defined at the top level of a module installed there)."""
    KINDS[kind.name] = kind
    return kind


def run(client, kind, items, **options):
    """Runs the kind's task (a registered name or a TaskKind) once per item, on the client's cluster
    (client None: here, one after the other), and returns the kind's merge of the items and their
    results, in the items' order."""
    if not isinstance(kind, TaskKind):
        if kind not in KINDS:
            raise ValueError(f"no task kind {kind!r} (kinds: {', '.join(sorted(KINDS))})")
        kind = KINDS[kind]
    items = list(items)
    if client is None:
        results = [kind.run(item, options) for item in items]
    else:
        batch = uuid.uuid4().hex
        keys = [f"tarnek-{kind.name}-{batch}-{i}" for i in range(len(items))]
        # The items go to the workers as data of their own rather than inside the tasks: a capture shipped
        # as bytes may be megabytes, which the scheduler should not carry in its graph.
        futures = client.map(kind.run, client.scatter(items, hash=False), [options] * len(items), key=keys, pure=False)
        results = client.gather(futures)
    return kind.merge(items, results)


# ---- replay ----

def _item_name(item):
    return item[0] if isinstance(item, tuple) else os.fspath(item)


def replay_one(item, options):
    """One capture replayed on a worker: a path, or (name, bytes) shipped from the client. A capture that
    cannot be replayed is a result too, with its error, so that one bad file does not stop the others."""
    name = _item_name(item)
    capture = item[1] if isinstance(item, tuple) else item
    try:
        return {"input": name, "document": _replay.replay(capture, **options).document}
    except (OSError, ValueError, RuntimeError, subprocess.SubprocessError) as e:
        return {"input": name, "error": f"{type(e).__name__}: {e}"}


class FleetReplay:
    """The replays of many captures merged: replays, each input's Replay (None where it could not be
    replayed); captures, a DataFrame with one row per input (input, passes, error and the counts of
    tarnek.replaying.COUNTS); differences, every difference with its input; totals, the counts summed with
    the inputs that passed, failed and could not be replayed; passes, whether every capture passed."""

    def __init__(self, items, results):
        import pandas as pd

        self.replays = {}
        rows = []
        differences = []
        for result in results:
            name = result["input"]
            replay = _replay.Replay(result["document"]) if "document" in result else None
            self.replays[name] = replay
            row = {"input": name, "passes": bool(replay and replay.passes), "error": result.get("error", "")}
            row.update({count: getattr(replay, count) if replay else 0 for count in _replay.COUNTS})
            rows.append(row)
            for d in replay.differences if replay else []:
                differences.append(dict(input=name, **dataclasses.asdict(d)))
        columns = ["input", "passes", "error", *_replay.COUNTS]
        self.captures = pd.DataFrame(rows, columns=columns)
        self.differences = pd.DataFrame(differences, columns=["input"] + [f.name for f in
                                                                         dataclasses.fields(_replay.Difference)])
        self.totals = {count: int(self.captures[count].sum()) for count in _replay.COUNTS}
        self.totals.update(inputs=len(rows), passed=int(self.captures["passes"].sum()),
                           not_replayed=int((self.captures["error"] != "").sum()))
        self.totals["failed"] = self.totals["inputs"] - self.totals["passed"] - self.totals["not_replayed"]
        self.passes = bool(rows) and self.totals["passed"] == len(rows)

    def text(self):
        """The merged summary in words, one line for the whole and one per input that did not pass."""
        t = self.totals
        lines = [f"replay of {t['inputs']} captures: {t['passed']} passed, {t['failed']} differed or left part "
                 f"out, {t['not_replayed']} could not be replayed; requests {t['requests']}: identical "
                 f"{t['identical']}, differing {t['differing']}, unanswered {t['unanswered']}, left out "
                 f"{t['left_out']}"]
        for row in self.captures.itertuples():
            if not row.passes:
                why = row.error or (self.replays[row.input].nothing_compared or
                                    f"identical {row.identical}, differing {row.differing}, unanswered "
                                    f"{row.unanswered}, left out {row.left_out}")
                lines.append(f"{row.input}: {why}")
        return "\n".join(lines) + "\n"

    def __repr__(self):
        t = self.totals
        return f"<tarnek.cluster.FleetReplay: {t['inputs']} captures, {t['passed']} passed>"


register(TaskKind("replay", replay_one, FleetReplay))


def replay(client, captures, *, library=None, ignore=(), max_differences=0, ship=False, timeout=None):
    """Replays every capture (paths, or (name, bytes) pairs) through a build of the library, one task per
    capture on the client's cluster, as tarnek.replay does each, and merges them into a FleetReplay.

    library: the tarnek_driver.so on the workers (default each worker's package's own); captures named by
    a relative path are made absolute here; ship: read each capture named by path here and send its bytes,
    for workers that do not see this machine's files;
    ignore, max_differences, timeout: as for tarnek.replay, for every capture."""
    items = []
    for capture in captures:
        if ship and not isinstance(capture, tuple):
            with open(capture, "rb") as f:
                capture = (os.fspath(capture), f.read())
        # A path named from here is the same path on the workers, whatever folder they run in.
        items.append(capture if isinstance(capture, tuple) else os.path.abspath(os.fspath(capture)))
    options = dict(library=library, ignore=list(ignore) if not isinstance(ignore, str) else [ignore],
                   max_differences=max_differences, timeout=timeout)
    return run(client, "replay", items, **options)


# ---- characterise ----

def characterise_cell(item, options):
    """One cell of a grid on a worker: item {"grid": axes, "index": i}; its row (and its frames' rows
    when options say keep_frames) as plain data."""
    return _characterising.run_cells(item["grid"], [item["index"]], **options)[0]


def merge_characterisation(items, results):
    """The cells of every task as one Characterisation, its maximum range made from them by the core."""
    if not items:
        raise ValueError("characterise: a grid has at least one cell")
    return _characterising.assemble(items[0]["grid"], results)


register(TaskKind("characterise", characterise_cell, merge_characterisation))


def characterise(client, distances=None, reflectances=None, ambients=None, generations=None, crosstalk="off",
                 frames=100, seed=1, *, keep_frames=False, library=None):
    """Characterises a grid as tarnek.characterise does, one task per grid cell on the client's cluster,
    and returns the same Characterisation: every cell is seeded by the grid alone, and the maximum range
    is made from the merged cells by the core. library: the build on the workers (default each worker's
    package's own)."""
    axes = _characterising.grid(distances, reflectances, ambients, generations, crosstalk, frames, seed)
    items = [{"grid": axes, "index": i} for i in range(_characterising.cell_count(axes))]
    return run(client, "characterise", items, keep_frames=bool(keep_frames), library=library)


# ---- compare ----

def compare_one(item, options):
    """One input compared on a worker: its Comparison's plain data, or its error, so that one bad file
    does not stop the others."""
    try:
        return {"input": item, "result": _comparing.compare(item, warn=False, **options).result}
    except (OSError, ValueError) as e:
        return {"input": item, "error": f"{type(e).__name__}: {e}"}


class FleetComparison:
    """The comparisons of many inputs merged: comparisons, each input's tarnek.Comparison (None where it
    could not be compared); inputs, one row per input (input, frames, changed_frames, results_differ,
    passes, error); rows, every scene and generation of every input with both sides and the change (the
    columns of Comparison.rows after input); changes, the changed frames with their input; worse, what the
    gate found worse with its input; passes, every input compared and none worse."""

    def __init__(self, items, results):
        import pandas as pd

        self.comparisons = {}
        inputs, rows, changes, worse = [], [], [], []
        for result in results:
            name = result["input"]
            c = _comparing.Comparison(result["result"]) if "result" in result else None
            self.comparisons[name] = c
            inputs.append({"input": name, "frames": c.frames if c else 0,
                           "changed_frames": c.changed_frames if c else 0,
                           "results_differ": c.results_differ if c else 0, "passes": bool(c and c.passes),
                           "error": result.get("error", "")})
            if c is not None:
                rows.append(c.rows.assign(input=name))
                changes.append(c.changes.assign(input=name))
                worse += [{"input": name, "worse": w} for w in c.worse]
        self.inputs = pd.DataFrame(inputs, columns=["input", "frames", "changed_frames", "results_differ", "passes",
                                                    "error"])
        empty = _comparing.Comparison.empty_tables()
        self.rows = self._joined(rows, empty[0])
        self.changes = self._joined(changes, empty[1])
        self.worse = pd.DataFrame(worse, columns=["input", "worse"])
        self.passes = bool(inputs) and bool(self.inputs["passes"].all())

    @staticmethod
    def _joined(tables, empty):
        import pandas as pd

        table = pd.concat(tables, ignore_index=True) if tables else empty.assign(input=pd.Series(dtype=object))
        return table[["input", *[c for c in table.columns if c != "input"]]]

    def text(self):
        """The whole in one line, then a line per input that could not be compared or is worse."""
        t = self.inputs
        lines = [f"compare of {len(t)} inputs: {int(t['passes'].sum())} not worse, "
                 f"{int(((t['error'] == '') & ~t['passes']).sum())} worse, {int((t['error'] != '').sum())} could "
                 f"not be compared; frames {int(t['frames'].sum())}, changed verdicts {int(t['changed_frames'].sum())}"]
        for row in t.itertuples():
            if row.error:
                lines.append(f"{row.input}: {row.error}")
        for row in self.worse.itertuples():
            lines.append(f"{row.input}: {row.worse}")
        return "\n".join(lines) + "\n"

    def __repr__(self):
        return f"<tarnek.cluster.FleetComparison: {len(self.inputs)} inputs, passes {self.passes}>"


register(TaskKind("compare", compare_one, FleetComparison))


def compare(client, inputs, *, library=None, library_b=None, set_a=(), set_b=(), overrides_a=None, overrides_b=None,
            fail_if_worse=None, max_listed=20):
    """Compares every input (recordings or captures, by paths the workers read; relative ones made
    absolute here) through the same two sides, one task per input on the client's cluster, as
    tarnek.compare does each, and merges them into a FleetComparison. The options are tarnek.compare's;
    library and library_b are paths on the workers."""
    options = dict(library=library, library_b=library_b, set_a=_comparing.words(set_a), set_b=_comparing.words(set_b),
                   overrides_a=overrides_a, overrides_b=overrides_b, fail_if_worse=fail_if_worse,
                   max_listed=max_listed)
    return run(client, "compare", [os.path.abspath(os.fspath(i)) for i in inputs], **options)


# ---- compare over a grid ----

def compare_grid_cell(item, options):
    """One cell of a grid on one side, on a worker: item {"grid", "index", "side" ("a" or "b"), "gate"};
    the cell's row and its frames' rows as plain data, with the side's name and overrides as applied."""
    sides = _comparing.sides(**options)
    side = item["side"]
    library = options["library_b"] if side == "b" and options["library_b"] is not None else options["library"]
    part = _characterising.run_cells(item["grid"], [item["index"]], keep_frames=True, library=library,
                                     overrides=sides[f"overrides_{side}"], set=sides[f"set_{side}"])[0]
    named = _native.compare_sides(**sides)[side]
    return dict(part, side=side, name=named["name"], overrides=named["overrides"])


def merge_grid_comparison(items, results):
    """Every cell of both sides as one tarnek.Comparison, compared frame by frame by the core."""
    if not items:
        raise ValueError("compare: a grid has at least one cell")
    parts = {"a": [], "b": []}
    named = {}
    for result in results:
        parts[result["side"]].append(result)
        named.setdefault(result["side"], {"name": result["name"], "overrides": result["overrides"]})
        if named[result["side"]] != {"name": result["name"], "overrides": result["overrides"]}:
            raise ValueError(f"compare: the workers named side {result['side'].upper()} differently "
                             f"({named[result['side']]['name']!r}, {result['name']!r}): not one build everywhere")
    if set(named) != {"a", "b"}:
        raise ValueError("compare: a grid comparison has cells of both sides")
    gate = items[0]["gate"]
    return _comparing.compare_grid_cells(items[0]["grid"], parts["a"], parts["b"], named["a"], named["b"], **gate)


register(TaskKind("compare-grid", compare_grid_cell, merge_grid_comparison))


def compare_grid(client, grid=True, *, library=None, library_b=None, set_a=(), set_b=(), overrides_a=None,
                 overrides_b=None, fail_if_worse=None, max_listed=20):
    """Compares a grid on both sides as tarnek.compare(grid=...) does, one task per cell per side on the
    client's cluster, and returns the same tarnek.Comparison: every frame is seeded by the grid alone, so
    each side's cells put together are that side's characterisation, and the core compares them frame by
    frame. grid: as tarnek.compare takes it; library and library_b are paths on the workers."""
    axes = _comparing.grid_axes(grid)
    if fail_if_worse is not None:
        _native.parse_tolerances(str(fail_if_worse))  # refused here, before any task is sent
    gate = dict(fail_if_worse=fail_if_worse, max_listed=int(max_listed))
    if gate["max_listed"] < 0:
        raise ValueError(f"max_listed: at least 0, got {gate['max_listed']}")
    items = [{"grid": axes, "index": i, "side": side, "gate": gate}
             for side in ("a", "b") for i in range(_characterising.cell_count(axes))]
    options = dict(library=library, library_b=library_b, set_a=_comparing.words(set_a), set_b=_comparing.words(set_b),
                   overrides_a=overrides_a, overrides_b=overrides_b)
    return run(client, "compare-grid", items, **options)
