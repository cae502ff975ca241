// The one instance of the shell's process-wide record.
#include "shell/saver_state.h"

SaverState g_saverState;
