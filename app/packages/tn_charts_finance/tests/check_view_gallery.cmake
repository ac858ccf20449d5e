# tn_view_gallery's sheets: sizes, contrast, and the chart view's candle colours.
set(SIZES "chart-view:1440x900" "live-pnl:1200x190" "strike-plot:1200x500" "payoff:1200x240" "term:900x300"
  "smile:900x340" "greek-profile:900x480" "heat-map:1200x620" "xy-mixed:1000x360" "xy-marks:1000x360")
set(TWICE "")
set(CANDLES chart-view)
include(${CMAKE_CURRENT_LIST_DIR}/../../tn_charts/tests/check_sheets.cmake)
