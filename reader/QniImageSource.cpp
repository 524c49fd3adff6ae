/*
 * Wraps the engine's QNI reader, opened at construction without track records; the table of
 * contents and session information are copied unchanged from its header.
 */
#include "reader/QniImageSource.h"

#include <cstring>

namespace reader {

QniImageSource::QniImageSource(engine::EngineHost& host, engine::ImageFile& file)
    : file_(file), state_(host) {
  state_.Open(file_, /*withTrackRecords=*/false);
}

bool QniImageSource::GetToc(CdToc* toc) const {
  std::memcpy(toc, &state_.Header().toc, sizeof *toc);
  return true;
}

bool QniImageSource::GetSessionInfo(CdSessionInfo* session) const {
  std::memcpy(session, &state_.Header().sessionInfo, sizeof *session);
  return true;
}

} // namespace reader
