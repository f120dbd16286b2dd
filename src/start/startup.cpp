// Start-up: read the command line and KORVAL.INI, then take one of the
// three roads (item editor, first-run setup, boot menu).
#include "start/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "ini/ini.h"
#include "menu/korval.h"
#include "menu/menu.h"
#include "menu/settings.h"
#include "screen/kit.h"
#include "start/ini_unusable.h"

namespace korval {

namespace {

StartPlatform platform;

// "/C" or "/c" anywhere inside an argument after the program's path.
bool editor_requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strstr(argv[i], "/C") != nullptr || std::strstr(argv[i], "/c") != nullptr)
            return true;
    }
    return false;
}

// Reads NUMBER_ITEMS into `items`; a count above 12 becomes 9, also in the
// file (a write-back that fails leaves the 9 in memory only).  False when
// the file could not be loaded.
bool load_item_count() {
    char item_list[item_list_capacity + 1];
    if (!read_setting("NUMBER_ITEMS", default_item_count, item_list, item_list_capacity))
        return false;
    items = items_from_count(item_list);
    if (items > most_items_loaded + 1) {
        std::strcpy(item_list, clamped_item_count);
        items = items_from_count(item_list);
        put_ini_value(ini_file, ini_section, "NUMBER_ITEMS", item_list);
    }
    return true;
}

// Reads the description and the command of every slot below `items`,
// configured or not, so the file ends up holding the keys of each.  False
// when a read could not load the file.
bool load_items() {
    for (int n = 1; n < items; ++n)
        if (!load_item(n)) return false;
    return true;
}

// The menu lists the slots before the first unconfigured one.
void cut_at_first_unconfigured() {
    for (std::int16_t n = 1; n < items; ++n) {
        if (unconfigured(item[n])) {
            items = n;
            return;
        }
    }
}

// Looks at KORVAL.INI's bytes before any access can write to it: a file
// that is not text korval reads (UTF-16, or holding a NUL byte) ends the
// run untouched, before anything is drawn; taken for a file without its
// section, it would get an ASCII section appended and the first-run road.
// Otherwise the text's encoding is set for the menu, the editor and the
// kit.  A missing file is created here, as the first access would.
void take_ini_text() {
    ini_inforec doc;
    if (open_ini_file(ini_file, &doc) == nullptr) end_for_unusable_ini(false);
    text::Refusal refusal = text::refusal_of(doc.ini, static_cast<std::size_t>(doc.fsize));
    text::Encoding encoding = doc.encoding;
    free_ini_info(&doc);
    if (refusal != text::Refusal::none)
        end_run_saying(exit_ini_unusable, refused_text_line(refusal));
    use_ini_encoding(encoding);
}

[[noreturn]] void run_editor() {
    if (!config_korval()) end_for_unusable_ini(true);
    clrscr();
    end_run(0);
}

[[noreturn]] void run_first_run() {
    bool saved = first_run_setup();
    showcur();
    clrscr();
    if (!saved) end_for_unusable_ini(true);
    end_run(0);
}

[[noreturn]] void run_boot_menu() {
    draw_box();
    std::int16_t eventnum = countdown();
    if (platform.hold_exit_signals != nullptr) platform.hold_exit_signals();
    do_event(eventnum);
    clrscr();
    showcur();
    end_run(0);
}

}  // namespace

void set_start_platform(const StartPlatform& installed) {
    platform = installed;
}

void run_korval(int argc, char** argv) {
    config = 0;
    startup = 0;
    if (editor_requested(argc, argv)) config = 1;

    // The first access creates a missing KORVAL.INI and flags a first run.
    // A file that is there but cannot be used (or cannot be created) ends
    // the run before anything is drawn: taken for a first run, it would
    // leave an unattended boot waiting in the editor.
    clear_ini_failure();
    take_ini_text();
    if (!read_setting("BBS_NAME", default_bbs_name, bbs_name, bbs_name_capacity))
        end_for_unusable_ini(false);
    if (config == 1) run_editor();

    if (!load_item_count() || !load_items()) end_for_unusable_ini(false);
    if (unconfigured(item[1])) startup = 1;
    clrscr();
    hidecur();
    if (startup == 1) run_first_run();

    cut_at_first_unconfigured();
    run_boot_menu();
}

}  // namespace korval
