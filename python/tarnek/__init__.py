"""tarnek: the records of tarnek_driver.so as numpy dtypes, its histogram processing in batches, and the
tool's readers, scene model, replay and pictures from Python.

    import tarnek
    frames = tarnek.read_frames("run.jsonl")            # a recording, capture, request or datagram
    frames.dataframe()                                  # the service's results, one row per target
    out = tarnek.process(frames, threads=4)             # the same requests offline, in one call
    out = tarnek.process(tarnek.scene([(1500, 50)], frames=100))
    tarnek.replay("field.pcap", library="new/tarnek_driver.so").passes
    tarnek.plot.histogram(frames, 0); tarnek.plot.sweep(frames.summary())
    c = tarnek.characterise(distances=range(500, 4001, 500), frames=50)   # c.cells, c.max_range
    tarnek.compare("run.jsonl", set_b=["config.max_sigma=120"]).rows      # A, B and the change per scene
    tarnek.cluster.replay(client, captures)             # many captures over a Dask cluster
    tarnek.cluster.characterise(client, frames=50); tarnek.cluster.compare(client, recordings, set_b=[...])

The processing runs in the tarnek_driver.so that is installed with this package (or the one of the
build tree the package was built in), or in the library named with library="path/to/tarnek_driver.so".
"""
from . import records
from .characterising import Characterisation, characterise
from .comparing import Comparison, compare
from .frames import results_frame
from .inputs import Frames, InputError, InputWarning, Summary, concat, iter_frames, read_frames
from .library import default_library_path, load_library
from .processing import Processed, process
from .replaying import Difference, Replay, replay
from .scenes import Sweep, demo_scene, demo_scenes, scene, sweep

__all__ = ["records", "process", "Processed", "results_frame", "default_library_path", "load_library",
           "Frames", "InputError", "InputWarning", "Summary", "concat", "iter_frames", "read_frames",
           "Difference", "Replay", "replay", "Characterisation", "characterise", "Comparison", "compare", "Sweep", "demo_scene", "demo_scenes", "scene", "sweep", "plot",
           "cluster"]


def __getattr__(name):
    # The plots and the cluster load matplotlib and Dask only when they are used.
    if name in ("plot", "cluster"):
        import importlib

        return importlib.import_module(f".{name}", __name__)
    raise AttributeError(f"module 'tarnek' has no attribute {name!r}")
