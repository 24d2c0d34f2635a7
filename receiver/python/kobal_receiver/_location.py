# Where the C library lies, relative to this folder, for a package laid out with it by
# `cmake --install` (which writes this file anew); None for a package installed on its
# own, with pip, which finds the library as _library.py says.
LIBRARY = None
