#include "lyricexchangeflow.h"

#include "editorstate.h"
#include "lyricexchange.h"
#include "settings.h"

#include <QFileInfo>
#include <algorithm>

namespace lyricexchange {

lyricformats::AssStyle assStyleOf(const Settings& s) {
    lyricformats::AssStyle st;
    if (!s.VideoFontName.isEmpty()) st.fontName = s.VideoFontName;
    st.bold = s.VideoBoldText != 0;
    st.sungColour = uint32_t(s.VideoColorPaintText) & 0xFFFFFF;
    st.textColour = uint32_t(s.VideoColorText) & 0xFFFFFF;
    st.outlineColour = uint32_t(s.VideoColorBorder) & 0xFFFFFF;
    return st;
}

bool exportFromEditor(const EditorState& state, const Settings& settings, const QString& path,
                      lyricformats::LyricFormat format, QString* error,
                      const std::vector<std::optional<int>>& pitches) {
    lyricformats::LyricWriteOptions options;
    options.style = assStyleOf(settings);
    options.audioFileName = QFileInfo(state.songFileName).fileName();
    options.pitches = pitches;
    options.leadMs = uint32_t(std::max(settings.VideoLeadMs, 0));
    return exportLyricFile(state.lyrics, path, format, songMetadata(state.songFileName, state.songLength), options,
                           error);
}

}  // namespace lyricexchange
