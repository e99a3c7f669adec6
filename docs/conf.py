# SPDX-License-Identifier: BSD-3-Clause
# The documentation site: `make docs` copies this folder into build/docs/source and builds
# build/docs/html from it, offline, with every warning an error.
import os
import sys

# The toolkit's folder (scripts/docs.sh says where it is; the folder above, read in place).
ROOT = os.environ.get("BRIVEL_ROOT", os.path.abspath(os.path.join(os.path.dirname(__file__), "..")))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "_ext"))

with open(os.path.join(ROOT, "VERSION"), encoding="utf-8") as version_file:
    release = version_file.read().strip()
version = release
project = "brivel"
author = "the brivel developers"
copyright = "2026, the brivel developers"  # noqa: A001 (Sphinx's name)

extensions = [
    "sphinx.ext.autodoc",
    "numpydoc",
    "myst_parser",
    "sphinx_gallery.gen_gallery",
    "octave_help",
    "page_links",
    "scroll_tables",
]
source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
exclude_patterns = ["examples_octave"]  # shown in the gallery's pages, not pages of their own
root_doc = "index"

# The API reference comes from the docstrings; numpydoc lays out their sections.
autodoc_typehints = "none"
numpydoc_show_class_members = False
numpydoc_class_members_toctree = False
numpydoc_xref_param_type = False

myst_heading_anchors = 3

# Every gallery example runs when the site is built; its figures go beside its code.
sphinx_gallery_conf = {
    "examples_dirs": "examples",
    "gallery_dirs": "gallery",
    "filename_pattern": r"/plot_",
    "download_all_examples": False,
    "remove_config_comments": True,
    "matplotlib_animations": False,
    "min_reported_time": 10**9,
    "show_memory": False,
    "line_numbers": False,
    "reference_url": {},
}

html_theme = "pydata_sphinx_theme"
html_title = f"brivel {release}"
html_theme_options = {
    "show_prev_next": True,
    "navigation_with_keys": False,
}
html_static_path = ["_static"]
html_css_files = ["brivel.css"]  # the page's column, code and tables at 1280 pixels and wider
html_favicon = "_static/favicon.png"
html_show_sourcelink = False
