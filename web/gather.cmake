# cmake -DNPM=... -DSOURCE=web -DOUT=build/web -P gather.cmake: npm ci when node_modules is missing (no
# browser download: the tests use the system's chromium), then the pages' files into OUT.
if(NOT EXISTS ${SOURCE}/node_modules/@xterm/xterm/lib/xterm.js)
  set(ENV{PUPPETEER_SKIP_DOWNLOAD} 1)
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "npm ci failed in ${SOURCE}")
  endif()
endif()
set(modules ${SOURCE}/node_modules)
file(MAKE_DIRECTORY ${OUT}/xterm ${OUT}/font)
file(COPY ${SOURCE}/src/index.html ${SOURCE}/src/dos_screen.js ${SOURCE}/src/page.js ${SOURCE}/src/page.css ${SOURCE}/src/favicon.ico
     DESTINATION ${OUT})
file(COPY ${modules}/@xterm/xterm/lib/xterm.js ${modules}/@xterm/xterm/css/xterm.css
          ${modules}/@xterm/addon-fit/lib/addon-fit.js ${modules}/@xterm/addon-webgl/lib/addon-webgl.js
     DESTINATION ${OUT}/xterm)
file(COPY_FILE ${modules}/@fontsource/vt323/files/vt323-latin-400-normal.woff2 ${OUT}/font/vt323.woff2)
# The licences of what is shipped go with it.
file(COPY_FILE ${modules}/@xterm/xterm/LICENSE ${OUT}/xterm/LICENSE)
file(COPY_FILE ${modules}/@fontsource/vt323/LICENSE ${OUT}/font/LICENSE)
# The sysop's page, with the same terminal and font in its own folder.
file(MAKE_DIRECTORY ${OUT}/sysop)
file(COPY ${SOURCE}/sysop/sysop.html ${SOURCE}/sysop/sysop.js ${SOURCE}/sysop/sysop.css ${SOURCE}/sysop/sw.js
          ${SOURCE}/sysop/manifest.webmanifest ${SOURCE}/sysop/icon.png
     DESTINATION ${OUT}/sysop)
file(COPY ${OUT}/xterm ${OUT}/font ${OUT}/dos_screen.js DESTINATION ${OUT}/sysop)
