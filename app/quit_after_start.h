#pragma once

class TFormStrevoGameList;

// With STREVOLIST_QUIT_AFTER_START=1 the window prints its status log to
// standard output once start-up is done, then closes. For the start-up
// benchmark and checks (bench/README.md); not a user setting.
void quitAfterStartIfAsked(TFormStrevoGameList& window);
