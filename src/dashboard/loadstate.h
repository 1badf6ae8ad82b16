#pragma once

#include <QMetaType>

namespace zentrova {

// How far the browser's current navigation has come.
enum class LoadState { None, Loading, NavigationCompleted };

} // namespace zentrova

Q_DECLARE_METATYPE(zentrova::LoadState)
