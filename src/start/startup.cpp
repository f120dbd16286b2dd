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

// "/C" or "/c" anywhere inside an argument after the program's path.
bool editor_requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strstr(argv[i], "/C") != nullptr || std::strstr(argv[i], "/c") != nullptr)
            return true;
    }
    return false;
}

// Reads NUMBER_ITEMS into `items`; a count above 12 becomes 9, also in the
// file.
void load_item_count(ini_inforec* document) {
    char item_list[item_list_capacity + 1];
    read_setting("NUMBER_ITEMS", default_item_count, item_list, item_list_capacity, document);
    items = items_from_count(item_list);
    if (items > most_items_loaded + 1) {
        std::strcpy(item_list, clamped_item_count);
        items = items_from_count(item_list);
        write_setting("NUMBER_ITEMS", item_list, document);
    }
}

// Reads the description and the command of every slot below `items`,
// configured or not, so the file ends up holding the keys of each.
void load_items(ini_inforec* document) {
    for (int n = 1; n < items; ++n) load_item_from(document, n, item[n]);
}

// Looks at KORVAL.INI's text as loaded, before any read can write to it: a
// file that is not text korval reads (UTF-16, or holding a NUL byte) ends
// the run untouched, before anything is drawn; taken for a file without its
// section, it would get an ASCII section appended and the first-run road.
// Otherwise the text's encoding is set for the menu, the editor and the
// kit.
void take_ini_text(const ini_inforec& doc) {
    text::Refusal refusal = text::refusal_of(doc.ini, static_cast<std::size_t>(doc.fsize));
    if (refusal != text::Refusal::none)
        end_run_saying(exit_ini_unusable, refused_text_line(refusal));
    use_ini_encoding(doc.encoding);
}

// Start-up's reads, on one load of KORVAL.INI: the board name and, unless
// the editor was asked for (it loads its own items), the count and the
// items.  The defaults of missing keys are written back in one save.  The
// load creates a missing file and flags a first run.  A file that is there
// but cannot be loaded (or cannot be created) ends the run before anything
// is drawn: taken for a first run, it would leave an unattended boot
// waiting in the editor.  A save that fails costs only the defaults: the
// run goes on with them, as it would with the file's values.
void load_settings(const file_platform::file_ops& files) {
    ini_document doc(ini_file, files);
    if (!doc.loaded()) end_for_unusable_ini(false);
    take_ini_text(*doc.info());
    read_setting("BBS_NAME", default_bbs_name, bbs_name, bbs_name_capacity, doc.info());
    if (config != 1) {
        load_item_count(doc.info());
        load_items(doc.info());
    }
    doc.save();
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

[[noreturn]] void run_editor(const file_platform::file_ops& files) {
    if (!config_korval(files)) end_for_unusable_ini(true);
    clrscr();
    end_run(0);
}

[[noreturn]] void run_first_run(const file_platform::file_ops& files) {
    bool saved = first_run_setup(files);
    showcur();
    clrscr();
    if (!saved) end_for_unusable_ini(true);
    end_run(0);
}

[[noreturn]] void run_boot_menu(const RunContext& context) {
    draw_box();
    std::int16_t eventnum = countdown();
    if (context.hold_exit_signals != nullptr) context.hold_exit_signals();
    do_event(eventnum);
    clrscr();
    showcur();
    end_run(0);
}

}  // namespace

void run_korval(const RunContext& context, int argc, char** argv) {
    KitScope installed(context.kit);
    set_terminal_release(context.release_terminal);
    config = 0;
    startup = 0;
    if (editor_requested(argc, argv)) config = 1;

    const file_platform::file_ops& files =
        context.files != nullptr ? *context.files : file_platform::platform_files();
    clear_ini_failure();
    load_settings(files);
    if (config == 1) run_editor(files);
    if (unconfigured(item[1])) startup = 1;
    clrscr();
    hidecur();
    if (startup == 1) run_first_run(files);

    cut_at_first_unconfigured();
    run_boot_menu(context);
}

}  // namespace korval
