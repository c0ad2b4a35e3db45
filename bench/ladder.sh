# The benchmark ladder: brush counts of the generated levels (bench/gen_level.py --brushes).
LADDER=(50 100 200 450 900 1800 2400 3500 4000)
