"""The stand-in feature function as a command-line tool with the feature
tool's contract (ink samples on stdin, feature records on stdout); tests only."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from modelgen import inkfmt  # noqa: E402
from tests import standin  # noqa: E402

inkfmt.write_features(sys.stdout, (standin.features(s) for s in inkfmt.read_samples(sys.stdin)))
