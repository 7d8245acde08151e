"""Makes sure the running interpreter has numpy; otherwise restarts the script under the system's.

The first python3 on PATH may be one without Debian's packages; the system interpreter
(/usr/bin/python3) has numpy once python3-numpy is installed. Import this module before numpy.
"""

import os
import subprocess
import sys

SYSTEM_PYTHON = "/usr/bin/python3"

try:
    import numpy  # noqa: F401
except ImportError:
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON):
        try:
            found = subprocess.call([SYSTEM_PYTHON, "-c", "import numpy"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0
        except OSError:
            found = False
        if found:
            os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    sys.exit("%s: error: numpy is not installed for %s nor for %s; install it (Debian: "
             "apt-get install python3-numpy) or run the script with a Python that has it"
             % (os.path.basename(sys.argv[0]), sys.executable, SYSTEM_PYTHON))
