/*
 * Retries a read from its start each time a writer interrupts it.
 */
#include "ui/common/GivingWay.h"

#include "format/GiveWay.h"
#include "store/Storage.h"

bool RunGivingWay(const moxel::Storage& store, const std::function<void()>& attempt,
                  const std::function<bool()>& wanted) {
    for (;;) {
        {
            const moxel::format::GiveWayScope mayGiveWay;
            try {
                attempt();
                return true;
            } catch (const moxel::format::GaveWay&) {
            }
        }
        if (wanted && !wanted())
            return false;
        // Reached only after the scope and the unwound attempt have ended, so neither is held
        // during the wait.
        store.waitForWriters();
    }
}
