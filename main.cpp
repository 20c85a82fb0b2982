#include "app/ui/VelmoraApp.h"
#include "platform/TerminationSignals.h"

int main(int argc, char** argv) {
    velmora::CatchTerminationSignals(); // before anything else: a signal never kills the program
    return velmora::RunVelmora(argc, argv);
}
