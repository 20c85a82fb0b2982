#pragma once

namespace velmora {

// Releases the process-wide services at the close, once every thread that can reach them has been
// told to stop. Closes the service life first, so a late call finds a service or none, never a new
// one; then frees them, users before what they use, the database last. The operator is kept when it
// never opened a database, or while a call of another thread is still inside its driver (the close
// does not wait for it; that thread shares the operator).
void ShutdownServices();

} // namespace velmora
