/* The record layouts as a C compiler sees them, for comparison with C++. */
#include <stddef.h>

#include "tarn/tarn.h"

/* Field 0 gives the size and 1 to 9 the offsets in record order, the same order as the expected
   table in the C++ test. An unknown number gives 0, which is also the offset of the first field,
   so callers must stay in range. */
size_t CSessionDescLayout(int field) {
    switch (field) {
        case 0: return sizeof(SessionDesc);
        case 1: return offsetof(SessionDesc, size);
        case 2: return offsetof(SessionDesc, flags);
        case 3: return offsetof(SessionDesc, maxPlayers);
        case 4: return offsetof(SessionDesc, currentPlayers);
        case 5: return offsetof(SessionDesc, appData);
        case 6: return offsetof(SessionDesc, password);
        case 7: return offsetof(SessionDesc, instanceGuid);
        case 8: return offsetof(SessionDesc, applicationGuid);
        case 9: return offsetof(SessionDesc, appData2);
        default: return 0;
    }
}

/* Numbered in the same way, with 0 for the size and 1 to 3 for the offsets. */
size_t CPlayerDescLayout(int field) {
    switch (field) {
        case 0: return sizeof(PlayerDesc);
        case 1: return offsetof(PlayerDesc, name);
        case 2: return offsetof(PlayerDesc, playerData);
        case 3: return offsetof(PlayerDesc, playerDataSize);
        default: return 0;
    }
}
