"""tarnek: the records of tarnek_driver.so as numpy dtypes, and its histogram processing in batches.

    import tarnek
    hist = tarnek.records.zeros("histogram_bin_data", 1000)     # or records read from a file
    out = tarnek.process(hist, config, dmax_calibration, dmax_config, xtalk, threads=4)
    out.results          # numpy array of TARNEK_range_results, one per histogram
    out.dataframe()      # pandas DataFrame, one row per reported target

The processing runs in the tarnek_driver.so that is installed with this package (or the one of the
build tree the package was built in), or in the library named with library="path/to/tarnek_driver.so".
"""
from . import records
from .library import default_library_path, load_library
from .processing import Processed, process
from .frames import results_frame

__all__ = ["records", "process", "Processed", "results_frame", "default_library_path", "load_library"]
