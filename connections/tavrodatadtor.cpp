// The base destructors of both data interfaces. By the time they run, the
// object answers as a bare interface: its own checks and hooks are the
// defaults, so only the other ends of its links are asked and told.
#include "connections/tavrocnx.h"

ITavroDataSource::~ITavroDataSource() { CTavroConnections::ForgetDestroyedSource(this); }

ITavroDataDestination::~ITavroDataDestination() { CTavroConnections::ForgetDestroyedDestination(this); }
