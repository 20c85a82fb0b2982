#pragma once

namespace velmora {

// Releases the process-wide services at the close, once every thread that can reach them has been
// told to stop. Closes the service life first, so a late call finds a service or none, never a new
// one; then frees them, users before what they use, the database last. The operator is kept when it
// never opened a database.
void ShutdownServices();

} // namespace velmora
