@echo off
rem Exemplo de script de operacao do VXFERCL: envia todos os arquivos de uma pasta e busca todos
rem os arquivos que o servidor guarda para o operador. (Sem acentos: o cmd le este arquivo na
rem pagina de codigo do console.)
rem
rem Uso: transfere_lote.bat PROGRAMA DOC_ENVIO PASTA_ENVIO PASTA_ENVIADOS DOC_RECEPCAO PASTA_RECEBIDOS
rem   PROGRAMA         o caminho do VXFERCL.exe (o operador ja fez o logon com VXFERCL L)
rem   DOC_ENVIO        o codigo do documento dos arquivos enviados (-D)
rem   PASTA_ENVIO      cada arquivo desta pasta e enviado; so vai para PASTA_ENVIADOS quando o
rem                    VXFERCL termina com o codigo 0
rem   DOC_RECEPCAO     o codigo do documento dos arquivos recebidos (-D)
rem   PASTA_RECEBIDOS  onde os arquivos recebidos sao gravados (A + 7 digitos do protocolo + .txt)
rem Variaveis (opcionais):
rem   VXFER_TENTATIVAS     tentativas por arquivo apos uma falha de transmissao (padrao 3)
rem   VXFER_PAUSA          segundos de espera entre as tentativas (padrao 60)
rem   VXFER_OPCOES_ENVIO   opcoes a mais para o envio, por exemplo -V1048576 (volumes de 1 MiB)
rem O script roda na pasta corrente, onde o VXFERCL grava o arquivo de numero de protocolo.
rem
rem Codigos de saida do VXFERCL (README): 0 sucesso, 1 resultado proprio da rotina (V: nada a
rem receber; E: arquivo em uso por outro processo), 2 falha durante o trabalho (a transmissao
rem pode ser retomada), 3 entrada ou identificacao recusada, 4 falha na partida (configuracao,
rem chaves), 5 erro de uso.
rem Codigo de saida deste script: 0 tudo transferido; 1 algum arquivo ficou sem enviar ou
rem receber; 4 ou 5 o VXFERCL nao pode trabalhar (nada mais e tentado).

setlocal EnableExtensions
if "%~6"=="" (
  echo uso: %~nx0 PROGRAMA DOC_ENVIO PASTA_ENVIO PASTA_ENVIADOS DOC_RECEPCAO PASTA_RECEBIDOS
  exit /b 5
)
set "PROGRAMA=%~1"
set "DOC_ENVIO=%~2"
set "PASTA_ENVIO=%~3"
set "PASTA_ENVIADOS=%~4"
set "DOC_RECEPCAO=%~5"
set "PASTA_RECEBIDOS=%~6"
if not defined VXFER_TENTATIVAS set "VXFER_TENTATIVAS=3"
if not defined VXFER_PAUSA set "VXFER_PAUSA=60"
set "PENDENTES=0"
set "FATAL="

rem Os nomes vem de "dir /b": a lista e feita antes do primeiro envio.
for /f "delims=" %%F in ('dir /b /a-d /o:n "%PASTA_ENVIO%" 2^>nul') do (
  call :um_arquivo "%PASTA_ENVIO%\%%F"
)
if defined FATAL exit /b %FATAL%

rem Recepcao: V diz se ha arquivo esperando (0, e deixa o numero do protocolo no arquivo de
rem numero de protocolo) ou nao (1); R busca o arquivo desse protocolo. Repete ate V responder 1.
set "FALHAS=0"
:verifica
"%PROGRAMA%" V
set "CODIGO=%ERRORLEVEL%"
if "%CODIGO%"=="1" goto fim
if "%CODIGO%"=="4" exit /b 4
if "%CODIGO%"=="5" exit /b 5
if not "%CODIGO%"=="0" (
  echo Verificacao falhou ^(codigo %CODIGO%^).
  set /a PENDENTES+=1
  goto fim
)
"%PROGRAMA%" R "%PASTA_RECEBIDOS%" -D%DOC_RECEPCAO%
set "CODIGO=%ERRORLEVEL%"
if "%CODIGO%"=="0" (
  set "FALHAS=0"
  goto verifica
)
if "%CODIGO%"=="4" exit /b 4
if "%CODIGO%"=="5" exit /b 5
rem Sem progresso: o mesmo protocolo continua esperando; desiste depois das tentativas.
set /a FALHAS+=1
if %FALHAS% GEQ %VXFER_TENTATIVAS% (
  echo Recepcao falhou ^(codigo %CODIGO%^); fica para a proxima execucao.
  set /a PENDENTES+=1
  goto fim
)
echo Recepcao falhou ^(codigo %CODIGO%^); nova tentativa em %VXFER_PAUSA% s.
call :pausa
goto verifica

:fim
if %PENDENTES% GTR 0 (
  echo %PENDENTES% pendencia^(s^): veja as mensagens acima e o VXFERCL.LOG.
  exit /b 1
)
exit /b 0

rem Um arquivo da pasta de envio: enviado e, so com o codigo 0, movido para a pasta de enviados.
:um_arquivo
if defined FATAL goto :eof
set "ARQUIVO=%~f1"
for %%X in (.tmi .tmc .tmz .tmp) do if /i "%~x1"=="%%X" goto :eof
call :enviar
rem A copia do ultimo volume (<arquivo>.TMP) que o VXFERCL deixa num envio em volumes sai junto:
rem e trabalho dele, nao um arquivo a enviar.
if "%CODIGO%"=="0" (
  if exist "%ARQUIVO%.TMP" del /q "%ARQUIVO%.TMP"
  move /y "%ARQUIVO%" "%PASTA_ENVIADOS%\" >nul || set /a PENDENTES+=1
  goto :eof
)
if "%CODIGO%"=="4" set "FATAL=4"
if "%CODIGO%"=="5" set "FATAL=5"
if defined FATAL (
  echo O VXFERCL nao pode trabalhar ^(codigo %CODIGO%^).
  goto :eof
)
set /a PENDENTES+=1
if "%CODIGO%"=="1" goto em_uso
echo Arquivo %ARQUIVO% nao enviado ^(codigo %CODIGO%^): fica em %PASTA_ENVIO%.
goto :eof
:em_uso
echo Arquivo %ARQUIVO% em uso: fica para a proxima execucao.
goto :eof

rem Envia um arquivo. Depois de uma falha durante o trabalho (codigo 2) tenta de novo; com o
rem arquivo base de recuperacao (<arquivo>.tmi) a nova tentativa retoma (-R) do volume seguinte
rem ao ultimo que o servidor confirmou. Envia ARQUIVO; deixa em CODIGO o ultimo codigo do VXFERCL.
:enviar
set "TENTATIVA=1"
set "RETOMADA="
:enviar_de_novo
"%PROGRAMA%" E "%ARQUIVO%" -D%DOC_ENVIO% %VXFER_OPCOES_ENVIO% %RETOMADA%
set "CODIGO=%ERRORLEVEL%"
if not "%CODIGO%"=="2" goto :eof
if %TENTATIVA% GEQ %VXFER_TENTATIVAS% goto :eof
set /a TENTATIVA+=1
set "RETOMADA="
if exist "%ARQUIVO%.tmi" set "RETOMADA=-R"
echo Falha na transmissao de %ARQUIVO%; nova tentativa (%TENTATIVA% de %VXFER_TENTATIVAS%) em %VXFER_PAUSA% s.
call :pausa
goto enviar_de_novo

:pausa
if %VXFER_PAUSA% GTR 0 timeout /t %VXFER_PAUSA% /nobreak >nul
goto :eof
