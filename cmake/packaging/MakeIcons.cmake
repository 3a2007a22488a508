# Cuts the icon out of a skin image and writes it in every size: cmake -DCONVERT=<ImageMagick>
# -DSOURCE=<image> -DOUT=<folder> "-DSIZES=16;32;..." -P MakeIcons.cmake. The square holds the first
# letter of the title plate; sizes are scaled without smoothing, as pixel art.
foreach(size ${SIZES})
  execute_process(COMMAND ${CONVERT} ${SOURCE} -crop 32x32+265+10 +repage -filter point
                          -resize ${size}x${size} -strip ${OUT}/${size}.png
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the icon of size ${size} could not be made from ${SOURCE}")
  endif()
endforeach()
