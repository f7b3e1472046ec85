"""Choosing model records from feature records.

For each stroke count the model holds a fixed number of records. Every code
seen with that stroke count gets one record; the rest go, one at a time, to
the code whose samples are worst served: the one where one more cluster
lowers the summed squared distance of its samples to their nearest record
the most. A record's points are its cluster's mean, its pre-class words the
union of what its members' strokes accept (`accepted`: their own class and
the class across any boundary they lie close to), so every member, and a
writer just across a boundary, passes the pre-class test."""

import dataclasses
import heapq
import math
import random
from dataclasses import dataclass


@dataclass
class Record:
    code: int
    attribute: int
    strokes: list          # list of (pre, [(x, y) * 12])
    members: int = 0


# How near a class boundary a member may lie for the record to accept the
# class on the other side too (normalised units, degrees).
QUADRANT_MARGIN = 25
DIRECTION_MARGIN = 40
TURN_MARGIN = 12
# Whether a record accepts the pre-class words of all samples of its code
# (True) or of its own cluster only.
WIDE_ACCEPT = True


def _direction_class(a, b):
    ang = math.degrees(math.atan2(a[1] - b[1], b[0] - a[0])) % 360
    return ang


def accepted(pre, pts):
    """The pre-class word a record accepts for a member stroke: its own word
    and the classes across any boundary the stroke lies close to (start and
    end quadrant, chord direction, downward turns), so that a writer whose
    stroke falls just across a boundary still reaches the record."""
    acc = pre
    for group, p in ((8, pts[0]), (4, pts[-1])):
        xs = [0] if p[0] < 50 - QUADRANT_MARGIN else [1] if p[0] >= 50 + QUADRANT_MARGIN else [0, 1]
        ys = [0] if p[1] < 50 - QUADRANT_MARGIN else [1] if p[1] >= 50 + QUADRANT_MARGIN else [0, 1]
        for qx in xs:
            for qy in ys:
                acc |= 1 << (group + 3 - (2 * qx + qy))
    if pts[0] != pts[-1]:
        ang = _direction_class(pts[0], pts[-1])
        for a in (ang - DIRECTION_MARGIN, ang + DIRECTION_MARGIN):
            acc |= 1 << (15 - int((a % 360) // 90))
    strict = loose = 0
    ys = [p[1] for p in pts]
    for i in range(1, 11):
        if ys[i - 1] < ys[i] >= ys[i + 1]:
            loose += 1
            if ys[i] - ys[i - 1] > TURN_MARGIN and ys[i] - ys[i + 1] > TURN_MARGIN:
                strict += 1
    if ys[10] < ys[11]:
        loose += 1
        strict += 1 if ys[11] - ys[10] > TURN_MARGIN else 0
    for m in range(strict, loose + 1):
        acc |= 1 << (3 - (0 if m <= 1 else 1 if m == 2 else 2 if m == 3 else 3))
    return acc


def _coord(v):
    """A record coordinate: the mean rounded, within the stored 0..100."""
    return min(100, max(0, int(round(v))))


def _vec(feat):
    return [v for _, pts in feat.strokes for p in pts for v in p]


def _d2(a, b):
    return math.dist(a, b) ** 2


def kmeans(vecs, k, seed, iters=12):
    """Deterministic k-means (k-means++ start). Returns (centres, labels, error)."""
    rng = random.Random(seed)
    k = min(k, len(vecs))
    centres = [list(vecs[rng.randrange(len(vecs))])]
    near = [_d2(v, centres[0]) for v in vecs]
    while len(centres) < k:
        tot = sum(near)
        if tot <= 0:
            break
        t = rng.random() * tot
        acc = 0.0
        pick = len(vecs) - 1
        for i, d in enumerate(near):
            acc += d
            if acc >= t:
                pick = i
                break
        centres.append(list(vecs[pick]))
        near = [min(n, _d2(v, centres[-1])) for n, v in zip(near, vecs)]
    labels = [0] * len(vecs)
    dist = math.dist
    for _ in range(iters):
        labels = []
        for v in vecs:
            ds = [dist(v, c) for c in centres]
            labels.append(ds.index(min(ds)))
        moved = False
        for c in range(len(centres)):
            mem = [vecs[i] for i, l in enumerate(labels) if l == c]
            if not mem:
                continue
            new = [sum(col) / len(mem) for col in zip(*mem)]
            if new != centres[c]:
                moved = True
            centres[c] = new
        if not moved:
            break
    err = sum(_d2(v, centres[l]) for v, l in zip(vecs, labels))
    return centres, labels, err


def _kmeans_range(args):
    vecs, seed, c, ks = args
    return c, {k: kmeans(vecs, k, f"{seed}:{c}:{k}") for k in ks}


def precompute(groups, budget, seed, pool=None, kmax=64, spare=4):
    """{(code, k): kmeans result} for the cluster counts the allocation is
    likely to ask for (up to `spare` times a code's even share), computed
    in the pool's processes when one is given. The results are those the
    allocation would compute itself, so they only save time."""
    if budget <= 0 or not groups:
        return {}
    share = max(2, spare * budget // max(1, len(groups)) + 1)
    jobs = [(groups[c], seed, c, list(range(1, min(len(groups[c]), kmax, share) + 1)))
            for c in sorted(groups, key=lambda c: (-len(groups[c]), c))]
    results = pool.map(_kmeans_range, jobs, chunksize=1) if pool else map(_kmeans_range, jobs)
    cache = {}
    for c, by_k in results:
        for k, r in by_k.items():
            cache[(c, k)] = r
    return cache


def _cached_kmeans(cache, vecs, k, seed, c):
    if cache is None:
        return kmeans(vecs, k, f"{seed}:{c}:{k}")
    if (c, k) not in cache:
        cache[(c, k)] = kmeans(vecs, k, f"{seed}:{c}:{k}")
    return cache[(c, k)]


# Settings of the share-out, tried on the validation writers (README.md);
# as they stand the gains alone decide. With ALLOC_POWER p a code's gains
# are divided by its sample count to the power p (rarer codes get more).
# With CONFUSION_BOOST b the share is made twice: after the first, each
# code's gains are multiplied by 1 + b times the part of its samples
# (CONFUSION_PROBES of them, spread evenly) whose nearest first-share
# record is of another class.
ALLOC_POWER = 0.0
CONFUSION_BOOST = 0.0
CONFUSION_PROBES = 60


def confusion_rates(groups, alloc, seed, cache, class_of):
    """{code: part of its probe samples nearest to a record of another class}."""
    recs = [(class_of(c), cen) for c in sorted(alloc)
            for cen in _cached_kmeans(cache, groups[c], min(alloc[c], len(groups[c])), seed, c)[0]]
    dist = math.dist
    rates = {}
    for c in sorted(alloc):
        probes = _spread(groups[c], CONFUSION_PROBES)
        own = class_of(c)
        wrong = 0
        for v in probes:
            best = min(recs, key=lambda r: dist(v, r[1]))
            wrong += best[0] != own
        rates[c] = wrong / len(probes) if probes else 0.0
    return rates


def allocate(groups, budget, seed, kmax=64, cache=None, weight=None):
    """{code: k}: how many records each code gets out of budget, from
    {code: [vectors]}; weight ({code: factor}) scales a code's gains."""
    if budget <= 0 or not groups:
        return {}
    codes = sorted(groups, key=lambda c: (-len(groups[c]), c))
    if len(codes) >= budget:
        return {c: 1 for c in codes[:budget]}
    alloc = {c: 1 for c in codes}
    cache = {} if cache is None else cache

    def err(c, k):
        return _cached_kmeans(cache, groups[c], k, seed, c)[2]

    def gain(c, k):
        g = err(c, k) - err(c, k + 1)
        if ALLOC_POWER:
            g /= len(groups[c]) ** ALLOC_POWER
        if weight:
            g *= weight.get(c, 1.0)
        return -g
    heap = []
    for c in codes:
        if len(groups[c]) > 1:
            heapq.heappush(heap, (gain(c, 1), c))
    left = budget - len(codes)
    while left > 0 and heap:
        g, c = heapq.heappop(heap)
        alloc[c] += 1
        left -= 1
        k = alloc[c]
        if k < min(len(groups[c]), kmax):
            heapq.heappush(heap, (gain(c, k), c))
    # more records than distinct shapes: spread the rest over the largest codes
    i = 0
    while left > 0:
        alloc[codes[i % len(codes)]] += 1
        left -= 1
        i += 1
    return alloc


def _spread(items, most):
    if not most or len(items) <= most:
        return items
    step = len(items) / most
    return [items[int(i * step)] for i in range(most)]


def make_records(feats_by_code, n, budget, attribute_of, seed=1, filler_code=None, pool=None,
                 max_per_code=None, class_of=None):
    """Records for one stroke count: {code: [Feature]} -> [Record], sorted
    by code, larger clusters first. A block that no sample reaches is
    filled with records that accept no pre-class word (so they never
    match) under filler_code."""
    # Clustering works on at most max_per_code samples of a code (spread
    # evenly over them); the pre-class words take every sample.
    every = {c: fs for c, fs in feats_by_code.items() if fs}
    chosen = {c: _spread(fs, max_per_code) for c, fs in every.items()}
    groups = {c: [_vec(f) for f in fs] for c, fs in chosen.items()}
    cache = precompute(groups, budget, seed, pool) if pool else {}
    alloc = allocate(groups, budget, seed, cache=cache)
    if CONFUSION_BOOST and alloc:
        rates = confusion_rates(groups, alloc, seed, cache, class_of or (lambda c: c))
        alloc = allocate(groups, budget, seed, cache=cache,
                         weight={c: 1.0 + CONFUSION_BOOST * r for c, r in rates.items()})
    out = []
    for c in sorted(alloc):
        fs = chosen[c]
        k = alloc[c]
        distinct = min(k, len(fs))
        centres, labels, _ = _cached_kmeans(cache, groups[c], distinct, seed, c)
        recs = []
        wide = [0] * n
        for s in range(n) if WIDE_ACCEPT else ():
            for f in every[c]:
                wide[s] |= accepted(*f.strokes[s])
        for ci, cen in enumerate(centres):
            mem = [f for f, l in zip(fs, labels) if l == ci]
            if not mem:
                continue
            strokes = []
            for s in range(n):
                pre = wide[s]
                for f in (() if WIDE_ACCEPT else mem):
                    pre |= accepted(*f.strokes[s])
                pts = [(_coord(cen[s * 24 + 2 * j]), _coord(cen[s * 24 + 2 * j + 1]))
                       for j in range(12)]
                strokes.append((pre, pts))
            recs.append(Record(c, attribute_of(c, n), strokes, len(mem)))
        recs.sort(key=lambda r: -r.members)
        while len(recs) < k:                 # too few distinct shapes: repeat the largest
            recs.append(recs[len(recs) % max(1, len(recs))])
        out += recs[:k]
    while len(out) < budget and out:       # fewer codes than needed at all
        out.append(out[len(out) % len(out)])
    if not out and budget > 0:
        if filler_code is None:
            raise ValueError(f"no sample with {n} strokes to fill {budget} records")
        out = [Record(filler_code, 0, [(0, [(50, 50)] * 12)] * n) for _ in range(budget)]
    return out[:budget]


ACCEPT_ALL = 0xFFFF
# Passes over the samples and the first step size of lvq_refine.
LVQ_EPOCHS = 8
LVQ_ALPHA = 0.1
# How near (as a ratio) the nearest record of another class and the nearest
# of the sample's own must lie for both to move.
LVQ_WINDOW = 0.3


def open_catch_alls(records, classes, feats_by_code):
    """For each class of codes (a predicate) present in the block, one
    record accepts every pre-class word on every stroke and holds the mean
    of all the class's samples of that stroke count: the shape nearest to
    whatever may be written, so that each mode asking for the class has a
    candidate for any ink of that stroke count. It takes the place of the
    class's record with the fewest members (the last of them). Returns the
    new list."""
    out = list(records)
    for member in classes:
        victim = None
        for i, r in enumerate(out):
            if member(r.code) and (victim is None or r.members <= out[victim].members):
                victim = i
        vecs = [_vec(f) for c in sorted(feats_by_code) if member(c) for f in feats_by_code[c]]
        if victim is None or not vecs:
            continue
        mean = [sum(col) / len(vecs) for col in zip(*vecs)]
        r = out[victim]
        n = len(r.strokes)
        strokes = [(ACCEPT_ALL, [(_coord(mean[s * 24 + 2 * j]), _coord(mean[s * 24 + 2 * j + 1]))
                                 for j in range(12)]) for s in range(n)]
        out[victim] = dataclasses.replace(r, strokes=strokes, members=0)
    return out


def lvq_refine(records, feats_by_code, class_of, seed, epochs=None, alpha=None, window=None,
               gate=False):
    """Moves the records of one stroke count to tell the codes apart
    (learning vector quantisation): for each sample, in a fixed shuffled
    order, the nearest record of another class is pushed away and the
    nearest of its own class pulled closer when the two lie at nearly the
    same distance (within `window`), and a nearest record of its own class
    is pulled a little. class_of maps a code to the class it must be told
    from others by (same-shape letters of both cases are one class).
    With `gate` a sample weighs only the records whose pre-class
    words accept it, the ones the matcher compares it with. Returns new
    records; pre-class words and codes stay."""
    if not records:
        return records
    epochs = LVQ_EPOCHS if epochs is None else epochs
    alpha = LVQ_ALPHA if alpha is None else alpha
    window = LVQ_WINDOW if window is None else window
    protos = [[float(v) for _, pts in r.strokes for p in pts for v in p] for r in records]
    cls = [class_of(r.code) for r in records]
    samples = [(class_of(c), _vec(f)) for c in sorted(feats_by_code) for f in feats_by_code[c]]
    if not samples:
        return records
    # The records each sample can reach: all of them, or with `gate` those
    # whose pre-class words accept it, as the matcher sees them.
    pres = [[pre for pre, _ in r.strokes] for r in records]
    every = list(range(len(records)))
    open_to = {}
    reach = []
    for c in sorted(feats_by_code):
        for f in feats_by_code[c]:
            words = tuple(pre for pre, _ in f.strokes)
            if gate and words not in open_to:
                open_to[words] = [i for i in every if _accepts(pres[i], f)]
            reach.append(open_to[words] if gate else every)
    order = list(range(len(samples)))
    rng = random.Random(f"lvq:{seed}:{len(records)}")
    total = epochs * len(order)
    step = 0
    dist = math.dist
    lo = (1 - window) / (1 + window)
    for _ in range(epochs):
        rng.shuffle(order)
        for i in order:
            k, x = samples[i]
            a = alpha * (1 - step / total)
            step += 1
            near = reach[i]
            if not near:
                continue
            ds = [dist(x, protos[r]) for r in near]
            at = ds.index(min(ds))
            best = near[at]
            if cls[best] == k:
                w = protos[best]
                for j, v in enumerate(x):
                    w[j] += 0.5 * a * (v - w[j])
                continue
            own = [d if cls[r] == k else math.inf for d, r in zip(ds, near)]
            g = own.index(min(own))
            if own[g] == math.inf or ds[at] <= 0 or ds[at] / own[g] < lo:
                continue
            good = near[g]
            wg, wb = protos[good], protos[best]
            for j, v in enumerate(x):
                wg[j] += a * (v - wg[j])
                wb[j] -= a * (v - wb[j])
    out = []
    for r, w in zip(records, protos):
        strokes = [(pre, [(_coord(w[s * 24 + 2 * j]), _coord(w[s * 24 + 2 * j + 1])) for j in range(12)])
                   for s, (pre, _) in enumerate(r.strokes)]
        out.append(dataclasses.replace(r, strokes=strokes))
    return out


# How many real samples of one class must reach a font-made record first
# for it to go to that class (reassign_stolen).
REASSIGN_LEAST = 3


def _accepts(rec_pres, feat):
    return all((pre & acc) == pre for (pre, _), acc in zip(feat.strokes, rec_pres))


def reassign_stolen(records, feats_by_code, reassignable, is_real, class_of, attribute_of,
                    least=REASSIGN_LEAST):
    """Records of codes without real samples (font-made) that real ink of
    another class reaches first, and that may be given up (`reassignable`),
    go to that class: each such record whose real ink of one class, nearest
    to it among the records whose pre-class words accept the ink, numbers
    at least `least` samples becomes a record of that class's commonest
    code there (with that code's attribute), at the mean of those samples,
    accepting their pre-class words. Real writers show that the shape is
    that character's. The font code keeps its other records, and of the
    records of this stroke count always one (the one least taken, so every
    code keeps a record). Returns the new list."""
    if not records:
        return records
    protos = [[float(v) for _, pts in r.strokes for p in pts for v in p] for r in records]
    pres = [[pre for pre, _ in r.strokes] for r in records]
    cls = [class_of(r.code) for r in records]
    stolen = {}
    dist = math.dist
    open_to = {}                  # a sample's pre-class words -> the records accepting them
    for code in sorted(feats_by_code):
        if not is_real(code):
            continue
        k = class_of(code)
        for f in feats_by_code[code]:
            words = tuple(pre for pre, _ in f.strokes)
            if words not in open_to:
                open_to[words] = [i for i in range(len(records)) if _accepts(pres[i], f)]
            x = _vec(f)
            best, bd = None, math.inf
            for i in open_to[words]:
                d = dist(x, protos[i])
                if d < bd:
                    best, bd = i, d
            if best is None or cls[best] == k or not reassignable(records[best].code):
                continue
            stolen.setdefault((best, k), []).append((code, f))
    out = list(records)
    taken = set()
    left = {}
    for r in records:
        left[r.code] = left.get(r.code, 0) + 1
    for (i, k), got in sorted(stolen.items(), key=lambda e: (-len(e[1]), e[0])):
        if len(got) < least or i in taken or left[records[i].code] <= 1:
            continue
        taken.add(i)
        left[records[i].code] -= 1
        codes = {}
        for c, _ in got:
            codes[c] = codes.get(c, 0) + 1
        code = min(codes, key=lambda c: (-codes[c], c))
        vecs = [_vec(f) for _, f in got]
        mean = [sum(col) / len(vecs) for col in zip(*vecs)]
        n = len(records[i].strokes)
        strokes = []
        for s in range(n):
            pre = 0
            for _, f in got:
                pre |= accepted(*f.strokes[s])
            strokes.append((pre, [(_coord(mean[s * 24 + 2 * j]), _coord(mean[s * 24 + 2 * j + 1]))
                                  for j in range(12)]))
        out[i] = Record(code, attribute_of(code, n), strokes, len(got))
    return out
