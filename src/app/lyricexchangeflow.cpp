/*
 * Builds the ASS export style from the karaoke preview's settings, keeping only the low 24 bits of
 * each colour value.
 */
#include "lyricexchangeflow.h"

#include "settings.h"

#include <QFileInfo>
#include <algorithm>

namespace lyricexchange {

lyricformats::AssStyle assStyleOf(const Settings& s) {
    lyricformats::AssStyle st;
    // An empty video font name keeps the AssStyle's own default font.
    if (!s.VideoFontName.isEmpty()) st.fontName = s.VideoFontName;
    st.bold = s.VideoBoldText != 0;
    st.sungColour = uint32_t(s.VideoColorPaintText) & 0xFFFFFF;
    st.textColour = uint32_t(s.VideoColorText) & 0xFFFFFF;
    st.outlineColour = uint32_t(s.VideoColorBorder) & 0xFFFFFF;
    return st;
}

}  // namespace lyricexchange
