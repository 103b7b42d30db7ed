#include "server/connection.h"

#include "server/worker_table.h"

void ReleaseRecord(ConnectionRecord* record) {
    // Read while still holding it: a data-center record is set up for the host's next
    // connection as soon as its last holder lets go.
    bool accepted = record->dataCenter == 0;
    if (LetGo(record->holders) && accepted) delete record;
}
