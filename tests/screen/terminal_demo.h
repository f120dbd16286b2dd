// The small kit screen that kit_demo shows in a real terminal and that the
// terminal tests compose again on a pure kit to know what to expect.
#pragma once

#include "screen/kit.h"

namespace korval {

struct DemoScreen {
    int left_box = 0;   // rows 2-4, columns 2-5; interior row 3, columns 3-4
    int right_box = 0;  // rows 2-4, columns 74-77; interior row 3, columns 75-76
};

// Draws on the installed kit: a shaded background with a title and a
// banner, two countdown-like boxes, a single-framed window with a centred
// title and a dark shadow, and a double-framed blinking notice whose shadow
// is light grey on black.
inline DemoScreen draw_demo_screen() {
    DemoScreen demo;
    wopen(0, 0, 24, 79, box_none, 17, 31);
    wfill(1, 0, 23, 79, 178, 31);
    wcenters(0, 31, "Kit Demo");
    wcenters(24, 31, "Korvalite! Version 1.0");
    demo.left_box = wopen(2, 2, 4, 5, box_single, 30, 28);
    demo.right_box = wopen(2, 74, 4, 77, box_single, 30, 28);
    wopen(6, 5, 12, 40, box_single, 30, 31);
    wshadow(8);
    wtitle("[ Window ]", title_centre, 31);
    wcenters(0, 28, "Light red on blue");
    wgotoxy(2, 1);
    wputs("White on blue");
    wfill(4, 0, 4, 33, 176, 27);
    wopen(15, 45, 19, 75, box_double, 27, 78);
    wshadow(7);
    wcenters(1, 206, "Blinking");
    return demo;
}

}  // namespace korval
