"""The classification rule of a task as the checks of plenwick-eval's
outputs predict it, from its bounds and the evaluation minute."""


def rule(e, l, mn, mx, w):
    """The first of the seven classification rules that applies."""
    if e < w < l:
        return 1
    if e < w <= e + mn:
        return 2
    if e + mx <= w <= l + mx:
        return 3
    if w == e or w == l:
        return 4
    if w > l and l > 0:
        return 5
    if w < e:
        return 6
    return 7
