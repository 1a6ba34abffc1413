#!/usr/bin/python3
"""Writes a growth.csv of the herd export's 39-column layout with made-up values.

Stand-in for `quellin-cli simulate` when the simulator is not built; the Table load
benchmark only needs the shape: texts, dates at positions 11-13, numbers, a few quoted
cells and Korean farm names.
"""
import random
import sys

HEADER = ("ani_notch,animal,farm_code,sire_notch,sire,sire_brd,dam_notch,dam,dam_brd,sex,dam_parity,"
          "birth_date,start_date,end_date,birth_wt,start_wt,end_wt,adg,test_days,age_end,bf_p1,bf_p2,"
          "loin_depth,loin,a_bf,teats_left,teats_right,d90,pen,conformation,legs,scanner,operator,station,"
          "test_batch,farm_name,status,remarks,brd\n")
FARMS = ["한빛농장", "Green Valley", "대산 육종", "Sunrise Farm", "청정GGP"]
BREEDS = "DLY"


def iso(day):
    # day counted from 2018-01-01; a plain proleptic calendar walk is enough here
    import datetime
    return (datetime.date(2018, 1, 1) + datetime.timedelta(days=day)).isoformat()


def main():
    path, rows = sys.argv[1], int(sys.argv[2])
    rnd = random.Random(7)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(HEADER)
        out = []
        for i in range(rows):
            brd = BREEDS[i % 3]
            farm = i % len(FARMS)
            birth = rnd.randrange(0, 2000)
            start = birth + 70 + rnd.randrange(0, 10)
            end = start + 80 + rnd.randrange(0, 30)
            adg = rnd.randrange(550, 980)
            loin = "0" if i % 17 == 0 else "%.1f" % rnd.uniform(30, 60)
            a_bf = "" if i % 53 == 0 else "%.1f" % rnd.uniform(6, 20)
            remarks = "loin not scanned" if loin == "0" else ('"probe, re-check"' if a_bf == "" else "")
            cells = [
                "F%02d-%05d-%02d" % (farm, i % 100000, i % 13),
                "%s%sKR%09d" % (brd, brd, i),
                "F%02d" % farm,
                "F%02d-%05d-01" % (farm, (i * 7) % 100000),
                "%s%sKR%09d" % (brd, brd, i // 50),
                brd,
                "F%02d-%05d-02" % (farm, (i * 11) % 100000),
                "%s%sKR%09d" % (brd, brd, i // 10 + 5000000),
                brd,
                "M" if i % 2 else "F",
                str(1 + i % 7),
                iso(birth), iso(start), iso(end),
                "%.2f" % rnd.uniform(0.9, 2.1),
                "%.1f" % rnd.uniform(25, 35),
                "%.1f" % rnd.uniform(95, 125),
                str(adg),
                str(end - start),
                str(end - birth),
                "%.1f" % rnd.uniform(6, 20), "%.1f" % rnd.uniform(6, 20), "%.1f" % rnd.uniform(40, 70),
                loin, a_bf,
                str(rnd.randrange(6, 9)), str(rnd.randrange(6, 9)),
                "%.1f" % rnd.uniform(130, 180),
                str(rnd.randrange(1, 40)), str(rnd.randrange(1, 6)), str(rnd.randrange(1, 4)),
                "US-%d" % (farm % 2 + 1),
                ["KJH", "LSM", "PYS"][i % 3],
                "ST%d" % (farm % 3 + 1),
                "%d-W%02d" % (2018 + end // 365, end % 52 + 1),
                FARMS[farm],
                "PASS" if i % 9 else "CULL",
                remarks,
                brd,
            ]
            out.append(",".join(cells))
            if len(out) >= 10000:
                f.write("\n".join(out) + "\n")
                out.clear()
        if out:
            f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
