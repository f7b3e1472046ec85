"""Generator of the classifier's compiled-in models from single-stroke fonts.

The package turns font glyphs into handwriting-like inks (stroke order,
direction and writer variation), hands them to the library's feature tool
and chooses model records by clustering the feature records.
"""
