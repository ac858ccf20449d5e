# tn_chart_gallery's sheets: sizes, contrast, the 2x million-bar sheet and the candle colours.
set(SIZES "styles:1920x720" "million:1440x900" "million-zoom:1440x900" "studies:1280x800" "markers:1100x560"
  "overlay:1800x882" "scales:1600x500" "intraday-axis:1440x900" "snapshot:1716x800" "mesh:2400x500")
set(TWICE million)
set(CANDLES styles million)
include(${CMAKE_CURRENT_LIST_DIR}/check_sheets.cmake)
