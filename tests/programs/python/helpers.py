def twice(x):
    "Output: y"

    return x * 2
