#pragma once

#include <QString>

namespace velmora {

// The state the visitor table holds for visitor `vid`, -1 for a visitor it does not know. The group
// list asks it with its own lock held, so the list's lock always comes before the table's.
int GroupVisitorState(const QString& vid);

} // namespace velmora
