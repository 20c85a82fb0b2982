#include "app/ServiceShutdown.h"
#include "app/ChatHistoryStore.h"
#include "app/LogFile.h"
#include "app/LoginCtr.h"
#include "app/NetCtr.h"
#include "app/ResendQueue.h"
#include "app/ServiceSlot.h"
#include "app/StoreBacklog.h"
#include "app/TrackList.h"
#include "app/UdpEndpoint.h"
#include "app/VisitorMsgCtr.h"
#include "app/VisitorTable.h"
#include "data/AccessStore.h"
#include "data/DbOperator.h"

namespace velmora {

void ShutdownServices() {
    ServiceLife::Close(); // a late call finds a service or none, never a new one
    CLoginCtr::ReleaseInstance();
    CResendQueue::Destroy();
    CStoreBacklog::Destroy(); // the last attempt at the writes still owed, while the store is open
    HaccessCtr::DeleteInstance();
    CChatHistoryStore::Destroy();
    CTrackList::Destroy();
    CNetCtr::Stop();
    CVisitorMsgCtr::ClearChecksumList();
    CVisitorTable::Destroy();
    CLogFile::DeleteInstance();
    CUdpEndpoint::Shutdown();
    // A call still inside the driver keeps it: the close does not wait for the driver.
    if (CDbOperator* db = CDbOperator::GetInstance(); db && db->IsOpenUnlessBusy())
        CDbOperator::DeleteInstance();
}

} // namespace velmora
